// SHM_MODE, SHM_GROUP and LOCK_MODE: who may reach the segment and read the
// lock file. Not given, the segment keeps mode 0666 and the lock file 0664
// as ever, with the server's own group.
#include <grp.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rc_handlers.h"

int rc_shm_mode = -1;
long rc_shm_group = -1;
int rc_lock_mode = -1;

void rc_reset_rights()
{
    rc_shm_mode = -1;
    rc_shm_group = -1;
    rc_lock_mode = -1;
}

namespace {

// Octal permission bits, 3 or 4 digits ("0660", "640"); the owner (the
// server itself) must keep reading and writing.
int parse_mode(const char* v)
{
    size_t n = v ? std::strlen(v) : 0;
    if (n < 3 || n > 4 || (n == 4 && v[0] != '0')) return -1;
    int mode = 0;
    for (const char* p = v; *p; ++p) {
        if (*p < '0' || *p > '7') return -1;
        mode = mode * 8 + (*p - '0');
    }
    return (mode & 0600) == 0600 ? mode : -1;
}

int mode_keyword(const rc_parsed_line& line, int* dst, const char* label)
{
    int mode = parse_mode(line.arg(1));
    if (mode < 0) return rc_error(&line, line.keyword(), nullptr, line.arg(1));
    *dst = mode;
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    rc_echo_on_debug(label, nullptr, text);
    return 0;
}

// A group of this machine, by name or number.
long parse_group(const char* v)
{
    if (!v || !*v) return -1;
    group g;
    group* found = nullptr;
    char buf[4096];
    if (getgrnam_r(v, &g, buf, sizeof buf, &found) == 0 && found) return static_cast<long>(found->gr_gid);
    char* end = nullptr;
    errno = 0;
    long gid = std::strtol(v, &end, 10);
    if (errno != 0 || *end != '\0' || end == v || gid < 0 || gid >= INT_MAX) return -1;
    found = nullptr;
    if (getgrgid_r(static_cast<gid_t>(gid), &g, buf, sizeof buf, &found) != 0 || !found) return -1;
    return gid;
}

}  // namespace

int rc_kw_shm_mode(const rc_parsed_line& line)
{
    return mode_keyword(line, &rc_shm_mode, "shared memory mode");
}

int rc_kw_lock_mode(const rc_parsed_line& line)
{
    return mode_keyword(line, &rc_lock_mode, "lock file mode");
}

int rc_kw_shm_group(const rc_parsed_line& line)
{
    long gid = parse_group(line.arg(1));
    if (gid < 0) return rc_error(&line, line.keyword(), nullptr, line.arg(1));
    rc_shm_group = gid;
    rc_echo_on_debug("shared memory group", nullptr, line.arg(1));
    return 0;
}
