// The reader core: line pieces, tokens, keyword dispatch and the two report
// formats. Keywords live in rc_keywords_*.cpp and rc_blocks.cpp.
#include "rc_reader.h"

#include <cstdlib>
#include <cstring>

#include "log.h"
#include "rc_handlers.h"
#include "rc_target.h"
#include "text_util.h"

// Turns an rc-file into settings: rc_read takes the stream piece by piece, rc_line splits one into
// tokens and calls the handler found for its keyword, and the handler stores the value and echoes
// or reports it. Block state, CPU number and rc_restricted_given are globals that carry over from
// line to line, so the order of lines matters. A bad line does not stop the reading; it only turns
// the final result to 1.
int rc_line_number = 0;
rc_block_state rc_state = RC_OUTSIDE;
int rc_ip_cpu = -1;

char rc_file_name[512] = "./qx512.rc";
char pwd_dir[512] = ".";

static const rc_keyword* server_table = nullptr;
static int server_table_n = 0;

void rc_register_keywords(const rc_keyword* table, int n)
{
    server_table = table;
    // A null table forces the count to 0, so the search never touches the pointer and only the
    // system table is left.
    server_table_n = table ? n : 0;
}

static rc_handler find_handler(const char* name)
{
    // The server's entries are searched first and hide system entries of the same name. A match
    // with a null handler also ends the search, and the keyword then counts as unknown.
    for (int i = 0; i < server_table_n; ++i)
        if (server_table[i].name && std::strcmp(server_table[i].name, name) == 0)
            return server_table[i].handler;
    int n = 0;
    const rc_keyword* sys = rc_system_keywords(&n);
    for (int i = 0; i < n; ++i)
        if (std::strcmp(sys[i].name, name) == 0) return sys[i].handler;
    return nullptr;
}

void rc_settings_reset()
{
    rc_reset_common();
    rc_reset_serial();
    Debuglevel = 0;
    rc_state = RC_OUTSIDE;
    rc_ip_cpu = -1;
    rc_restricted_given = false;
    access_reset(&server_access);
}

int rc_read(FILE* f)
{
    if (!f) return -1;
    // Only the state of one pass starts afresh here. Settings and server_access keep what they
    // held, so a second file adds to the first unless rc_settings_reset runs in between.
    rc_line_number = 0;
    rc_state = RC_OUTSIDE;
    rc_ip_cpu = -1;
    rc_restricted_given = false;
    bool bad = false;
    char line[rc_piece_len + 1];
    while (rc_next_piece(f, line)) {
        ++rc_line_number;
        // The level is tested for every piece, so a DEBUG 8 line shows the pieces after it, but
        // not itself.
        if (Debuglevel > 7) log_printf('B', "%s", text_escaped(line).c_str());
        if (rc_line(line) != 0) bad = true;
    }
    std::fclose(f);
    return bad ? 1 : 0;
}

int rc_line(const char* raw)
{
    if (!raw) return 0;
    rc_parsed_line line;
    rc_tokenize(raw, rc_line_number, &line);
    if (line.is_blank_or_comment()) return 0;
    rc_handler h = find_handler(line.keyword());
    if (!h) {
        rc_error(&line, "cannot", "evaluate", "line:");
        log_printf('B', ">%s<\n", text_escaped(raw).c_str());
        return -1;
    }
    return h(line) == 0 ? 0 : -1;
}

// The continuation both reports share: value (or its stand-in), extra, end.
static void log_value_extra(const char* value, const char* missing, const char* extra, const char* end)
{
    if (value)
        log_printf('B', " %s ", value);
    else
        log_printf('B', "%s", missing);
    if (extra) log_printf('B', "%s", extra);
    log_printf('B', "%s", end);
}

void rc_echo(const char* label, const char* value, const char* unit)
{
    log_printf('T', "   %s", label ? label : "");
    log_value_extra(value, " set to ", unit, "\n");
}

void rc_echo_on_debug(const char* label, const char* value, const char* unit)
{
    if (Debuglevel > 0) rc_echo(label, value, unit);
}

void rc_echo_number(const char* label, long n, const char* suffix)
{
    char text[48];
    std::snprintf(text, sizeof text, "%ld%s", n, suffix ? suffix : "");
    rc_echo_on_debug(label, nullptr, text);
}

int rc_error(const rc_parsed_line* line, const char* what, const char* value, const char* extra)
{
    // The line is outside text: its control bytes would act on the terminal.
    if (line) log_printf('T', "  ERROR line %4i: %s", line->number, text_escaped(line->raw).c_str());
    log_printf('S', "  ERROR >>>>>>> %s", what ? what : "");
    // The escaped copies need names of their own, because the pointers handed on below must stay
    // valid until the log call is done.
    const std::string shown_value = value ? text_escaped(value) : "";
    const std::string shown_extra = extra ? text_escaped(extra) : "";
    log_value_extra(value ? shown_value.c_str() : nullptr, " illegal value ", extra ? shown_extra.c_str() : nullptr,
                    "\n\n");
    return -1;
}

long rc_number(const char* token)
{
    return token ? std::strtol(token, nullptr, 10) : 0;
}

bool rc_on_off(const char* token, bool* out)
{
    if (!token) return false;
    if (std::strcmp(token, "ON") == 0) {
        *out = true;
        return true;
    }
    if (std::strcmp(token, "OFF") == 0) {
        *out = false;
        return true;
    }
    return false;
}

int rc_int_arg(const rc_parsed_line& line, long lo, long hi, long* out)
{
    const char* v = line.arg(1);
    if (!v) return rc_error(&line, line.keyword(), nullptr, nullptr);
    long n = rc_number(v);
    // *out is written only after this test, so a refused line leaves the caller's value as it was.
    if (n < lo || n > hi) return rc_error(&line, line.keyword(), nullptr, v);
    *out = n;
    return 0;
}

int rc_int_keyword(const rc_parsed_line& line, long lo, long hi, int* dst, const char* label, const char* suffix)
{
    // The number passes through a long, so hi must fit an int for the cast to keep it, as INT_MAX
    // does for MAXTRANS.
    long n = 0;
    if (rc_int_arg(line, lo, hi, &n) != 0) return -1;
    *dst = static_cast<int>(n);
    // The echo follows the store, which shows when dst is Debuglevel itself: from level 0, DEBUG 1
    // is echoed, and DEBUG 0 never is.
    rc_echo_number(label, n, suffix);
    return 0;
}

int rc_on_off_keyword(const rc_parsed_line& line, bool* dst, const char* label)
{
    const char* v = line.arg(1);
    if (!rc_on_off(v, dst)) return rc_error(&line, line.keyword(), nullptr, v);
    rc_echo_on_debug(label, nullptr, v);
    return 0;
}

int rc_skip(const rc_parsed_line&)
{
    return 0;
}
