/*
 * Reads an rc-file piece by piece and applies the client's keywords to one server slot. Settings
 * that decide the segment's key gather in a local rc_target, and the name file and SHMKEY are
 * taken from it only after the last line, so PORT, SHMNAME and SHMKEY are judged together. The
 * other settings take effect at once, so a later line overrides an earlier one. A faulty line does
 * not stop the reading; it only turns the final result into ATTACH_RC_BAD.
 */
#include "client_rc.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "client_state.h"
#include "client_wake.h"
#include "rc_target.h"
#include "text_util.h"

namespace {

// Token i, or "" when the line has fewer.
const char* at(const rc_parsed_line& l, int i)
{
    // The empty string lets callers use strcmp on a missing value, which then fails as an illegal
    // one instead of dereferencing null.
    const char* t = l.arg(i);
    return t ? t : "";
}

void print_set(const char* label, const char* value)
{
    if (debug > 0) std::printf("   %s set to %s\n", label, value);
}

void print_illegal(const char* keyword, const char* value)
{
    // Printed at every debug level, unlike print_set.
    std::printf("        ERROR >>>>>>> %s illegal value %s\n", keyword, value);
}

// CLIENTDEBUG takes 0..10 written in decimal digits.
bool parse_level(const char* v, int& level)
{
    // Two characters at most keep n below 100: "10" gives 1 * 10 + 0 = 10 and passes, "11" fails
    // the range check below, "007" fails here. On failure level is left untouched.
    if (!*v || std::strlen(v) > 2) return false;
    int n = 0;
    for (const char* p = v; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + (*p - '0');
    }
    if (n > 10) return false;
    level = n;
    return true;
}

// False when the line is faulty.
bool apply_line(qx512_cstruct& slot, rc_target& target, const rc_parsed_line& l, const char* rc_path)
{
    const char* key = at(l, 0);
    const char* value = at(l, 1);
    if (std::strcmp(key, "CLIENTDEBUG") == 0) {
        int level = 0;
        if (!parse_level(value, level)) {
            print_illegal(key, value);
            return false;
        }
        // The level is process-wide, so it holds for all slots, and only lines after this one are
        // echoed by print_set.
        debug = level;
        if (level > 0) std::printf("   %s set to %d\n", "Debuglevel", level);
    } else if (std::strcmp(key, "PORT") == 0 || std::strcmp(key, "SHMNAME") == 0 ||
               std::strcmp(key, "SHMKEY") == 0) {
        // The segment's key by the rule every reader shares.
        if (rc_target_line(&target, l, rc_path, nullptr) != 0) {
            print_illegal(key, value);
            return false;
        }
        if (std::strcmp(key, "PORT") == 0) {
            copy_bounded(slot.serial_device, target.port, sizeof slot.serial_device);
            print_set("Serial Device Name", slot.serial_device);
        } else if (std::strcmp(key, "SHMNAME") == 0) {
            print_set("shared memory namefile", target.shmname);
        } else {
            print_set("shared memory key", value);
        }
    } else if (std::strcmp(key, "ENABLE_DB0") == 0 || std::strcmp(key, "MPI2QX") == 0) {
        if (std::strcmp(value, "ON") == 0) {
            slot.lowest_db = 0;
        } else if (std::strcmp(value, "OFF") == 0) {
            slot.lowest_db = 2;
        } else {
            print_illegal(key, value);
            return false;
        }
    } else if (std::strcmp(key, "FAST_WAKE") == 0) {
        if (std::strcmp(value, "ON") != 0 && std::strcmp(value, "OFF") != 0) {
            print_illegal(key, value);
            return false;
        }
        slot_fast_wake_set(slot, std::strcmp(value, "ON") == 0);
        print_set("FAST_WAKE", value);
    } else if (std::strcmp(key, "IPNAME") == 0) {
        // Shares lowest_db with ENABLE_DB0 and MPI2QX, so whichever line comes last wins.
        if (std::strcmp(at(l, 5), "S7") == 0) slot.lowest_db = 1;
    }
    // Unknown keywords also end here and count as good.
    return true;
}

}  // namespace

int client_read_rc(qx512_cstruct& slot, const char* path, bool check_rights, long* shmkey)
{
    // Set before any early return, so FAST_WAKE is ON even without a usable rc-file.
    slot_fast_wake_set(slot, true);
    *shmkey = 0;
    if (!path) return ATTACH_RC_NOT_FOUND;
    int why = 0;
    FILE* f = rc_open(path, O_RDONLY, &why);
    if (!f) {
        // A FIFO or a device would hang or swamp the reading: no rc-file.
        if (why == RC_OPEN_NOT_REGULAR || why == RC_OPEN_TOO_LARGE) return ATTACH_RC_BAD;
        // Without check_rights an unreadable file is reported like a missing one.
        if (why == RC_OPEN_MISSING || !check_rights) return ATTACH_RC_NOT_FOUND;
        return RET_RC_NOT_READABLE;
    }

    rc_target target;
    rc_target_reset(&target);
    // Must follow the reset; target then starts from the caller's default device until a PORT line
    // replaces it.
    copy_bounded(target.port, slot.serial_device, sizeof target.port);
    bool faulty = false;
    char buf[rc_piece_len + 1];
    rc_parsed_line line;
    int number = 0;
    while (rc_next_piece(f, buf)) {
        rc_tokenize(buf, ++number, &line);
        if (line.is_blank_or_comment()) continue;
        if (!apply_line(slot, target, line, path)) faulty = true;
    }
    std::fclose(f);

    copy_bounded(slot.name_file, rc_target_key_file(&target), sizeof slot.name_file);
    *shmkey = target.shmkey;
    return faulty ? ATTACH_RC_BAD : 0;
}
