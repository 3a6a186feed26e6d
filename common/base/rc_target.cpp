/*
 * Reads from an rc-file which shared-memory segment it names, and makes the keys from that.
 * rc_target_read opens the file, takes it piece by piece, tokenizes each piece and lets
 * rc_target_line store what concerns the target; the key-file rule and the two key functions then
 * work on the result. A target must be reset before its first line: rc_target_read does so itself,
 * while a caller that feeds single lines has to call rc_target_reset.
 */
#include "rc_target.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server_stats_layout.h"
#include "text_util.h"

const char* rc_open_text(int why)
{
    switch (why) {
    case RC_OPEN_OK: return "readable";
    case RC_OPEN_MISSING: return "not found";
    case RC_OPEN_DENIED: return "permission denied";
    case RC_OPEN_NOT_REGULAR: return "not a regular file";
    case RC_OPEN_TOO_LARGE: return "larger than 1 MiB";
    default: return "permission denied";
    }
}

FILE* regular_file_open(const char* path, int flags, long max_bytes, int* why)
{
    int dummy = 0;
    int& reason = why ? *why : dummy;
    struct stat st;
    if (!path || stat(path, &st) != 0) {
        reason = RC_OPEN_MISSING;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = RC_OPEN_NOT_REGULAR;
        errno = EINVAL;
        return nullptr;
    }
    // O_NONBLOCK: a FIFO or device swapped in after the look must not
    // hang the open; the look is made again on what was opened.
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = errno == ENOENT ? RC_OPEN_MISSING : RC_OPEN_DENIED;
        return nullptr;
    }
    int fl = fcntl(fd, F_GETFL);
    // Type and size are now taken from the opened descriptor, not from the path. O_NONBLOCK was
    // needed for the open alone and is cleared again.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        close(fd);
        reason = RC_OPEN_NOT_REGULAR;
        errno = EINVAL;
        return nullptr;
    }
    if (st.st_size > max_bytes) {
        close(fd);
        reason = RC_OPEN_TOO_LARGE;
        errno = EFBIG;
        return nullptr;
    }
    FILE* f = fdopen(fd, (flags & O_ACCMODE) == O_RDWR ? "r+" : "r");
    if (!f) {
        close(fd);
        reason = RC_OPEN_DENIED;
        return nullptr;
    }
    // The stream owns fd from here on, so the caller's fclose closes both.
    reason = RC_OPEN_OK;
    return f;
}

FILE* rc_open(const char* path, int flags, int* why) { return regular_file_open(path, flags, rc_max_bytes, why); }

// An empty line gives true with an empty buf; false means that not one character was left to read.
bool rc_next_piece(FILE* f, char (&buf)[rc_piece_len + 1])
{
    int len = 0;
    int c = EOF;
    bool any = false;
    while (len < rc_piece_len && (c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        buf[len++] = static_cast<char>(c);
    }
    // A piece that filled the buffer right up to its line break: the break
    // belongs to it, not to an empty piece of its own.
    if (len == rc_piece_len) {
        // A line of 509 characters gives one piece, its break being swallowed here; with 510 the
        // last character is pushed back and comes as a second piece.
        int next = std::getc(f);
        if (next != '\n' && next != EOF) std::ungetc(next, f);
    }
    buf[len] = '\0';
    trim_trailing(buf);
    return any;
}

bool rc_shmkey_value(const char* token, long* out)
{
    if (!token || !*token) return false;
    int base = 10;
    const char* p = token;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // At most ten digits, so n stays below 16 to the power of 10 and cannot overflow a 64-bit long
    // before the range check. A bare "0x" is refused, and "010" is decimal 10, not octal.
    if (!*p || std::strlen(p) > 10) return false;
    long n = 0;
    for (; *p; ++p) {
        int d;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
        else return false;
        n = n * base + d;
    }
    // The upper limit leaves room for the statistics key, shmkey + 1, which is then at most
    // 2147483647 and still fits a 32-bit key_t.
    if (n < 1 || n > rc_shmkey_max) return false;
    *out = n;
    return true;
}

void rc_shmname_resolve(char* out, size_t size, const char* value, const char* rc_name, const char* dir)
{
    if (std::strcmp(value, "RC") != 0) {
        copy_bounded(out, value, size);
    } else if (!dir || std::strchr(rc_name, '/')) {
        copy_bounded(out, rc_name, size);
    } else {
        copy_bounded(out, dir, size);
        append_bounded(out, "/", size);
        append_bounded(out, rc_name, size);
    }
}

void rc_target_reset(rc_target* t)
{
    copy_bounded(t->port, "/dev/ttyS1", sizeof t->port);
    t->shmname[0] = '\0';
    t->shmkey = 0;
}

// A later line replaces the value of an earlier one, and a bad value leaves the old one in place.
int rc_target_line(rc_target* t, const rc_parsed_line& line, const char* rc_name, const char* dir)
{
    const char* kw = line.keyword();
    const char* v = line.arg(1);
    if (std::strcmp(kw, "PORT") == 0) {
        if (!v) return -1;
        copy_bounded(t->port, v, sizeof t->port);
    } else if (std::strcmp(kw, "SHMNAME") == 0) {
        if (!v) return -1;
        rc_shmname_resolve(t->shmname, sizeof t->shmname, v, rc_name ? rc_name : "", dir);
    } else if (std::strcmp(kw, "SHMKEY") == 0) {
        long n = 0;
        if (!rc_shmkey_value(v, &n)) return -1;
        t->shmkey = n;
    }
    return 0;
}

const char* rc_target_key_file(const rc_target* t)
{
    return t->shmname[0] ? t->shmname : t->port;
}

int rc_target_read(const char* path, const char* dir, rc_target* t, int* bad_line)
{
    rc_target_reset(t);
    if (bad_line) *bad_line = 0;
    int why = 0;
    FILE* f = rc_open(path, O_RDONLY, &why);
    if (!f) return why;
    char buf[rc_piece_len + 1];
    rc_parsed_line line;
    int number = 0;
    int first_bad = 0;
    while (rc_next_piece(f, buf)) {
        rc_tokenize(buf, ++number, &line);
        if (line.is_blank_or_comment()) continue;
        // The line is handled before first_bad is tested, so good lines after a bad one still
        // count, while only the first bad number is kept.
        if (rc_target_line(t, line, path, dir) != 0 && first_bad == 0) first_bad = number;
    }
    std::fclose(f);
    if (first_bad == 0) return 0;
    if (bad_line) *bad_line = first_bad;
    return RC_TARGET_BAD_LINE;
}

key_t rc_segment_key(const char* key_file, long shmkey)
{
    // With SHMKEY the key file plays no part; without it ftok looks the file up and fails when it
    // is missing.
    if (shmkey > 0) return static_cast<key_t>(shmkey);
    return ftok(key_file, 'A');
}

key_t rc_stats_key(const char* key_file, long shmkey)
{
    if (shmkey > 0) return static_cast<key_t>(shmkey + 1);
    return ftok(key_file, QX_STATS_PROJECT_ID);
}
