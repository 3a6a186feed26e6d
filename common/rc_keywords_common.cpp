// The keywords every server acts on: debug level, port, key file, lock
// file, count base and the access map of the whole server.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "rc_handlers.h"
#include "rc_target.h"
#include "segment_wake.h"
#include "text_util.h"

int rc_clientdebug = 0;
bool rc_iodebug = false;
char rc_port[128] = "/dev/ttyS1";
char rc_shmname[512] = "";
long rc_shmkey = 0;
bool rc_lockfile_ign = false;
int rc_maxtrans = 1000;
bool rc_restricted_given = false;
access_map server_access;

void rc_reset_common()
{
    rc_clientdebug = 0;
    rc_iodebug = false;
    copy_bounded(rc_port, "/dev/ttyS1", sizeof rc_port);
    rc_shmname[0] = '\0';
    rc_shmkey = 0;
    rc_lockfile_ign = false;
    rc_maxtrans = 1000;
    fast_wake_reset();
    rc_reset_rights();
}

const char* rc_key_file()
{
    return rc_shmname[0] ? rc_shmname : rc_port;
}

key_t rc_segment_key_in_force()
{
    return rc_segment_key(rc_key_file(), rc_shmkey);
}

int rc_kw_debug(const rc_parsed_line& line)
{
    // The level is stored before the echo tests it, so "DEBUG 3" already echoes itself and "DEBUG
    // 0" stays silent.
    return rc_int_keyword(line, 0, 10, &Debuglevel, "Debuglevel", "");
}

// The client library reads this one; the servers only accept it.
int rc_kw_clientdebug(const rc_parsed_line& line)
{
    long n = rc_number(line.arg(1));
    // A number outside int leaves the old value and the line still counts as good; a missing
    // argument reads as 0.
    if (n >= INT_MIN && n <= INT_MAX) rc_clientdebug = static_cast<int>(n);
    return 0;
}

int rc_kw_iodebug(const rc_parsed_line& line)
{
    return rc_on_off_keyword(line, &rc_iodebug, "In-/Output-Debug");
}

int rc_kw_port(const rc_parsed_line& line)
{
    const char* v = line.arg(1);
    if (!v) return rc_error(&line, line.keyword(), nullptr, nullptr);
    copy_bounded(rc_port, v, sizeof rc_port);
    rc_echo_on_debug("serial port", nullptr, rc_port);
    return 0;
}

int rc_kw_shmname(const rc_parsed_line& line)
{
    const char* v = line.arg(1);
    if (!v) return rc_error(&line, line.keyword(), nullptr, nullptr);
    rc_shmname_resolve(rc_shmname, sizeof rc_shmname, v, rc_file_name, pwd_dir);
    rc_echo_on_debug("shared memory namefile", nullptr, rc_shmname);
    return 0;
}

// A key of the operator's choosing, for two key files whose ftok keys meet.
int rc_kw_shmkey(const rc_parsed_line& line)
{
    const char* v = line.arg(1);
    long n = 0;
    if (!rc_shmkey_value(v, &n)) return rc_error(&line, line.keyword(), nullptr, v);
    rc_shmkey = n;
    char shown[48];
    std::snprintf(shown, sizeof shown, "%ld (0x%08lx)", n, static_cast<unsigned long>(n));
    rc_echo_on_debug("shared memory key", nullptr, shown);
    return 0;
}

// Any value, "OFF" included, switches it on.
int rc_kw_lockfile_ign(const rc_parsed_line&)
{
    rc_lockfile_ign = true;
    rc_echo_on_debug("LOCKFILE_IGN", nullptr, "ON");
    return 0;
}

// Wake-ups through the segment; OFF keeps the pacing of programs that only sleep.
int rc_kw_fast_wake(const rc_parsed_line& line)
{
    // Parsed into a local first, so fast_wake_set runs only for a valid ON or OFF.
    bool on = true;
    if (rc_on_off_keyword(line, &on, "FAST_WAKE") != 0) return -1;
    fast_wake_set(on);
    return 0;
}

int rc_kw_maxtrans(const rc_parsed_line& line)
{
    return rc_int_keyword(line, 1, INT_MAX, &rc_maxtrans, "line quality count-base", "");
}

int rc_restrict_map(access_map* map)
{
    access_restrict(map);
    rc_echo_on_debug("RESTRICTED_ACCESS", nullptr, "ON");
    return 0;
}

int rc_access_map(const rc_parsed_line& line, access_map* map)
{
    if (rc_access_line(line, map) != 0) return -1;
    // The empty value keeps the words " set to " out of the echo, which a null value would bring
    // in.
    rc_echo_on_debug("ACCESS command processed", "", nullptr);
    return 0;
}

// Inside a definition block these belong to the TCP server's PLC record.
int rc_default_restricted_access(const rc_parsed_line&)
{
    // Only an open IPBLOCK is passed over here; inside a SIMBLOCK the line still acts on the
    // server's map.
    if (rc_state == RC_IPBLOCK) return 0;
    rc_restricted_given = true;
    return rc_restrict_map(&server_access);
}

int rc_default_access(const rc_parsed_line& line)
{
    if (rc_state == RC_IPBLOCK) return 0;
    // The flag is cleared at the start of rc_read, so RESTRICTED_ACCESS must stand earlier in the
    // same file.
    if (!rc_restricted_given)
        return rc_error(&line, "ACCESS defined without a leading", "", "RESTRICTED_ACCESS");
    return rc_access_map(line, &server_access);
}

// A range is granted number by number, but the parts beyond the map are
// reported once each instead of once per number, so a huge range cannot
// stall the start-up.
static void grant_range(access_map* map, long n, long m, int mode)
{
    if (n > m) return;
    // The negative part costs one call: -3 to 5 passes -3 once and then goes on from 0.
    if (n < 0) {
        access_grant(map, n, mode);
        n = 0;
    }
    long top = access_max_db;
    for (long db = n; db <= m && db <= top; ++db) access_grant(map, db, mode);
    // One call stands for all numbers above the map. If top were 255, the range 250 to 300 would
    // grant 250 to 255 and pass 256 once; 300 to 400 would skip the loop and pass 300.
    if (m > top) access_grant(map, n > top ? n : top + 1, mode);
}

int rc_access_line(const rc_parsed_line& line, access_map* map)
{
    const auto& tok = line.tokens;
    const int count = line.count;

    const char* kind = count > 1 ? tok[1] : "";
    int mode = 0;
    if (std::strcmp(kind, "R") == 0)
        mode = 'r';
    else if (std::strcmp(kind, "W") == 0)
        mode = 'w';
    else if (std::strcmp(kind, "RW") == 0)
        mode = 'x';
    else
        return rc_error(&line, kind, "invalid indentifier:", "R,W,RW expected");

    const char* area = count > 2 ? tok[2] : "";
    if (std::strcmp(area, "DB") != 0) return rc_error(&line, area, "invalid identifier", "only DB allowed");

    int i = 3;
    // Grants enter the map as they are read, so a bad number later in the line returns -1 but
    // keeps the earlier ones. In "ACCESS RW DB 10 - 20 30" the range at token 3 moves i to 6,
    // where 30 is granted alone.
    while (i < count) {
        if (!is_decimal(tok[i])) {
            if (std::strcmp(tok[i], "#") == 0) break;
            return rc_error(&line, "invalid number", nullptr, tok[i]);
        }
        long n = std::strtol(tok[i], nullptr, 10);
        // All three tokens must be there for a range. In "10 -" the 10 is granted alone and the
        // dash is then reported as an invalid number.
        if (i + 2 < count && std::strcmp(tok[i + 1], "-") == 0 && is_decimal(tok[i + 2])) {
            grant_range(map, n, std::strtol(tok[i + 2], nullptr, 10), mode);
            i += 3;
        } else {
            access_grant(map, n, mode);
            i += 1;
        }
    }
    if (Debuglevel > 0) rc_echo("ACCESS line", "", "evaluated");
    return 0;
}
