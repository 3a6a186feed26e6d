/*
 * Reads the monitor's settings from an open rc-file, line by line, into a monitor_config that the
 * caller has filled with defaults. Each piece is trimmed, optionally traced, then tokenized and
 * applied; a refused value is reported and counted, and reading goes on. The debug level lives in
 * the same config, so a DEBUG line changes how much is printed about the lines after it.
 */
#include "monitor_rc.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "rc_tokens.h"
#include "text_util.h"

namespace {

constexpr int piece_len = 509;

void trim_end(char* line)
{
    size_t n = strlen(line);
    while (n > 0) {
        // isprint needs a value in the range of unsigned char; a plain char with the top bit set
        // could be negative.
        unsigned char c = static_cast<unsigned char>(line[n - 1]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || !isprint(c))
            line[--n] = '\0';
        else
            break;
    }
}

// Returns 1 so that a caller can report and count the bad line in one statement.
int bad_value(FILE* out, const char* keyword, const char* value)
{
    fprintf(out, "        ERROR >>>>>>> %s", keyword);
    fprintf(out, " illegal value ");
    fprintf(out, "%s\n", value);
    return 1;
}

void echo(FILE* out, const monitor_config& cfg, const char* label, const char* value)
{
    // "DEBUG 3" is echoed because the level is stored before this call; "DEBUG 0" stays silent.
    if (cfg.debug > 0) fprintf(out, "   %s set to %s\n", label, value);
}

// 0 for a good or ignored line, 1 for a bad one.
int one_line(const char* line, const char* rc_name, monitor_config& cfg, FILE* out)
{
    rc_parsed_line t;
    rc_tokenize(line, 0, &t);
    if (t.is_blank_or_comment()) return 0;
    const char* kw = t.keyword();
    bool known = !strcmp(kw, "DEBUG") || !strcmp(kw, "PORT") || !strcmp(kw, "BAUD") ||
                 !strcmp(kw, "SHMNAME");
    if (!known) return 0;
    if (t.count < 2) return bad_value(out, kw, "");
    const char* value = t.arg(1);

    if (!strcmp(kw, "DEBUG")) {
        long level = strtol(value, nullptr, 10);
        // "DEBUG 11" is refused here and the level set before it stays in force.
        if (level < 0 || level > 10) return bad_value(out, kw, value);
        cfg.debug = static_cast<int>(level);
        char shown[16];
        snprintf(shown, sizeof shown, "%d", cfg.debug);
        echo(out, cfg, "Debuglevel", shown);
    } else if (!strcmp(kw, "PORT")) {
        copy_bounded(cfg.port, value, sizeof cfg.port);
        echo(out, cfg, "Serial Device Name", cfg.port);
    } else if (!strcmp(kw, "BAUD")) {
        copy_bounded(cfg.baud, value, sizeof cfg.baud);
    } else {
        // "RC": the rc-file itself, by the name it was given.
        copy_bounded(cfg.shmname, strcmp(value, "RC") ? value : rc_name, sizeof cfg.shmname);
        echo(out, cfg, "shared memory namefile", cfg.shmname);
    }
    return 0;
}

}  // namespace

int monitor_read_rc(FILE* f, const char* rc_name, monitor_config& cfg, FILE* out)
{
    int bad = 0;
    char line[piece_len + 1];
    // A line longer than 509 characters arrives in several pieces, and each piece is parsed as a
    // line of its own.
    while (fgets(line, sizeof line, f) != nullptr) {
        trim_end(line);
        if (cfg.debug > 7) fprintf(out, "%s\n", line);
        bad += one_line(line, rc_name, cfg, out);
    }
    fclose(f);
    return bad;
}

const char* monitor_key_file(const monitor_config& cfg)
{
    return cfg.shmname[0] ? cfg.shmname : cfg.port;
}
