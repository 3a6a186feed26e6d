/*
 * Reads the rc-file piece by piece into a monitor_config and reports bad values on the given
 * stream. A bad line is counted and reading goes on, so one run shows every refused line. The
 * keywords that choose the segment are left to the rc_target functions, whose result
 * monitor_key_file later asks for the key file.
 */
#include "monitor_rc.h"

#include <cstdlib>
#include <cstring>

#include "rc_target.h"
#include "text_util.h"

namespace {

int bad_value(FILE* out, const char* keyword, const char* value)
{
    fprintf(out, "        ERROR >>>>>>> %s", keyword);
    fprintf(out, " illegal value ");
    fprintf(out, "%s\n", text_escaped(value).c_str());
    return 1;
}

// Uses the level in force at this moment, so a DEBUG line affects its own echo and those after it,
// not earlier ones.
void echo(FILE* out, const monitor_config& cfg, const char* label, const char* value)
{
    if (cfg.debug > 0) fprintf(out, "   %s set to %s\n", label, text_escaped(value).c_str());
}

// 0 for a good or ignored line, 1 for a bad one.
int one_line(const char* line, const char* rc_name, monitor_config& cfg, FILE* out)
{
    rc_parsed_line t;
    rc_tokenize(line, 0, &t);
    if (t.is_blank_or_comment()) return 0;
    const char* kw = t.keyword();
    bool known = !strcmp(kw, "DEBUG") || !strcmp(kw, "PORT") || !strcmp(kw, "BAUD") ||
                 !strcmp(kw, "SHMNAME") || !strcmp(kw, "SHMKEY");
    // Tested before the value count, so an unknown keyword standing alone is ignored, while a
    // known one without a value is an error.
    if (!known) return 0;
    if (t.count < 2) return bad_value(out, kw, "");
    const char* value = t.arg(1);

    if (!strcmp(kw, "DEBUG")) {
        long level = strtol(value, nullptr, 10);
        // Checked while still a long: 4294967297 is refused here instead of shrinking to 1 in the
        // cast.
        if (level < 0 || level > 10) return bad_value(out, kw, value);
        cfg.debug = static_cast<int>(level);
        char shown[16];
        snprintf(shown, sizeof shown, "%d", cfg.debug);
        echo(out, cfg, "Debuglevel", shown);
    } else if (!strcmp(kw, "BAUD")) {
        copy_bounded(cfg.baud, value, sizeof cfg.baud);
    } else {
        // The segment's key by the rule every reader shares.
        if (rc_target_line(&cfg.target, t, rc_name, nullptr) != 0) return bad_value(out, kw, value);
        if (!strcmp(kw, "PORT")) echo(out, cfg, "Serial Device Name", cfg.target.port);
        else if (!strcmp(kw, "SHMNAME")) echo(out, cfg, "shared memory namefile", cfg.target.shmname);
        else echo(out, cfg, "shared memory key", value);
    }
    return 0;
}

}  // namespace

// Takes over f and closes it. Returns the number of bad lines, 0 when all were accepted.
int monitor_read_rc(FILE* f, const char* rc_name, monitor_config& cfg, FILE* out)
{
    int bad = 0;
    char line[rc_piece_len + 1];
    while (rc_next_piece(f, line)) {
        if (cfg.debug > 7) fprintf(out, "%s\n", text_escaped(line).c_str());
        bad += one_line(line, rc_name, cfg, out);
    }
    fclose(f);
    return bad;
}

const char* monitor_key_file(const monitor_config& cfg)
{
    return rc_target_key_file(&cfg.target);
}
