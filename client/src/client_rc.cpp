/*
 * Turns an rc-file into the settings of one server slot and the process-wide debug level. Each
 * line is cut to the buffer, split by rc_tokenize and handed to apply_line, which acts on the
 * first token and accepts keywords it does not know. Settings take effect at once, so lines before
 * and after a faulty one still count although the call ends in an error. Where several lines set
 * the same value, the last one decides.
 */
#include "client_rc.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "client_state.h"
#include "client_wake.h"
#include "rc_tokens.h"
#include "text_util.h"

namespace {

// Characters beyond this are read and dropped, so the rest of an overlong line is not taken for a
// line of its own. The buffer has one byte more for the terminator.
constexpr int max_line = 510;
// Token i, or "" when the line has fewer.
const char* at(const rc_parsed_line& l, int i)
{
    const char* t = l.arg(i);
    return t ? t : "";
}

// One physical line, cut to max_line characters; false at end of file.
bool read_line(FILE* f, char* buf)
{
    int len = 0;
    int c;
    // Tells an empty line, which returns true with "", from the end of the file. A last line
    // without a newline is still delivered.
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (len < max_line) buf[len++] = static_cast<char>(c);
    }
    buf[len] = '\0';
    return any;
}

void print_set(const char* label, const char* value)
{
    if (debug > 0) std::printf("   %s set to %s\n", label, value);
}

void print_illegal(const char* keyword, const char* value)
{
    std::printf("        ERROR >>>>>>> %s illegal value %s\n", keyword, value);
}

// CLIENTDEBUG takes 0..10 written in decimal digits.
bool parse_level(const char* v, int& level)
{
    // Two characters at most keep n below 100, so it cannot overflow: "10" is accepted, "11" fails
    // the range test below and "007" is refused here for its length.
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
bool apply_line(qx512_cstruct& slot, const rc_parsed_line& l, const char* rc_path)
{
    const char* key = at(l, 0);
    const char* value = at(l, 1);
    if (std::strcmp(key, "CLIENTDEBUG") == 0) {
        int level = 0;
        if (!parse_level(value, level)) {
            print_illegal(key, value);
            return false;
        }
        // One level serves all slots, so the rc-file read last sets it for the whole process.
        debug = level;
        if (level > 0) std::printf("   %s set to %d\n", "Debuglevel", level);
    } else if (std::strcmp(key, "PORT") == 0) {
        if (!*value) {
            print_illegal(key, value);
            return false;
        }
        copy_bounded(slot.serial_device, value, sizeof slot.serial_device);
        print_set("Serial Device Name", slot.serial_device);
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
        // Token 5 is the sixth word, counting the keyword as 0. This writes the same field as
        // ENABLE_DB0: with ENABLE_DB0 ON above an S7 line the result is 1, in the opposite order
        // it is 0.
        if (std::strcmp(at(l, 5), "S7") == 0) slot.lowest_db = 1;
    } else if (std::strcmp(key, "SHMNAME") == 0) {
        if (!*value) {
            print_illegal(key, value);
            return false;
        }
        // The value RC makes the rc-file itself the name file, from whose path find_segment makes
        // the key.
        copy_bounded(slot.name_file, std::strcmp(value, "RC") == 0 ? rc_path : value,
                     sizeof slot.name_file);
        print_set("shared memory namefile", slot.name_file);
    }
    return true;
}

}  // namespace

int client_read_rc(qx512_cstruct& slot, const char* path, bool check_rights)
{
    // Set before any return, so that an OFF from an earlier attach of this slot does not carry
    // over.
    slot_fast_wake_set(slot, true);
    if (!path) return ATTACH_RC_NOT_FOUND;
    // stat needs no read permission on the file itself, so a file that passes here but cannot be
    // opened is reported as not readable instead of not found.
    if (check_rights) {
        struct stat st;
        if (stat(path, &st) != 0) return ATTACH_RC_NOT_FOUND;
    }
    FILE* f = std::fopen(path, "r");
    if (!f) return check_rights ? RET_RC_NOT_READABLE : ATTACH_RC_NOT_FOUND;

    bool faulty = false;
    char buf[max_line + 1];
    rc_parsed_line line;
    int number = 0;
    while (read_line(f, buf)) {
        rc_tokenize(buf, ++number, &line);
        if (line.is_blank_or_comment()) continue;
        if (!apply_line(slot, line, path)) faulty = true;
    }
    std::fclose(f);

    // Has to wait for the end of the file, since PORT may stand on any line. With neither SHMNAME
    // nor PORT the key comes from the caller's default device path.
    if (slot.name_file[0] == '\0') copy_bounded(slot.name_file, slot.serial_device, sizeof slot.name_file);
    return faulty ? ATTACH_RC_BAD : 0;
}
