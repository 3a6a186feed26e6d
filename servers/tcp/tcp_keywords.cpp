/*
 * Turns the lines of the TCP server's configuration into entries of ipag_table, through a keyword
 * table that is handed out with its length. IPNAME defines a PLC in one line. IPBLOCK opens a
 * block instead, whose keywords go through kw_block to the parser of their table row, and END has
 * ipag_validate check the result. The parsers and the END check share one set of flags for what is
 * still missing. LINK_TYPE decides which other keywords count, so a block should give it before
 * its TSAPs.
 */
#include "tcp_keywords.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "tcp_link_kind.h"
#include "text_util.h"

namespace {

// Keywords of a block that must be given (flag set while missing).
struct block_flags {
    // A flag only turns false after a value was accepted and stored, so a keyword with a bad value
    // still counts as missing at END.
    bool plc_name, simatic_type, remote_port, link_type, mode;
    bool local_tsap_write, remote_tsap_write, local_tsap_fetch, remote_tsap_fetch;
    // These two start as false and are only demanded once LINK_TYPE has chosen a kind with
    // two-byte TSAPs.
    bool local_s7_tsap, remote_s7_tsap;
};
// One set serves all PLCs because only one block is filled at a time. kw_ipblock resets it, and
// IPNAME lines neither read nor change it.
block_flags missing{};

// What a new block must be given before its END, as far as it is known
// before LINK_TYPE.
constexpr block_flags missing_at_begin{
    .plc_name = true,
    .simatic_type = true,
    .remote_port = true,
    .link_type = true,
    .mode = true,
    .local_tsap_write = true,
    .remote_tsap_write = true,
    .local_tsap_fetch = true,
    .remote_tsap_fetch = true,
    .local_s7_tsap = false,
    .remote_s7_tsap = false,
};

// The PLC whose block is open, or null outside a block. The range check protects the index into
// ipag_table, so callers only need to test for null.
ipag_plc* current_plc()
{
    if (rc_state != RC_IPBLOCK || rc_ip_cpu < 0 || rc_ip_cpu >= ipag_max_plcs) return nullptr;
    return &ipag_table[rc_ip_cpu];
}

// Progress text that appears only with Debuglevel above 0. Keywords that are merely ignored are
// reported this way, so at level 0 they pass silently, while rc_error is called at any level.
void echo(const char* label, const char* value = "", const char* unit = nullptr)
{
    if (Debuglevel > 0) rc_echo(label, value, unit);
}

// Passes on the result of rc_error, so that a handler can report and fail in one return statement.
int outside(const rc_parsed_line& line)
{
    return rc_error(&line, line.keyword(), "", "defined outside a definitions block");
}

// Value token 1, or an error report of the bare keyword.
const char* value_of(const rc_parsed_line& line)
{
    // Token 0 is the keyword itself, so values count from 1. The error is already reported when
    // null comes back, and callers just return -1.
    const char* v = line.arg(1);
    if (!v) rc_error(&line, line.keyword(), nullptr, "");
    return v;
}

// Takes seconds and stores milliseconds for both connections. With the callers' upper limit of
// 2000000 s the result is 2000000000, which still fits below the 32-bit maximum of 2147483647. A
// larger limit would overflow.
void set_life(ipag_plc* p, long s)
{
    p->ipwrite.life_delay = static_cast<int32_t>(s * 1000);
    p->ipfetch.life_delay = static_cast<int32_t>(s * 1000);
}

// The fetch connection of a PLC uses the port above the write connection's
// (remote, and local when one is set), so both must leave room for it.
inline constexpr long max_write_port = 65534;

// Unlike the local port, 0 is refused here, since a connection needs a definite port to go to. The
// upper end 65534 puts the fetch connection on 65535, the last valid port.
bool remote_port_ok(long port) { return port >= 1 && port <= max_write_port; }
// 0: the system chooses the local port.
bool local_port_ok(long port) { return port >= 0 && port <= max_write_port; }

// Gives the value stored in simatic_type, 0 for S5 and 1 for S7. A missing token and any other
// spelling, lower case included, give -1.
int simatic_type_of(const char* v)
{
    if (v && std::strcmp(v, "S5") == 0) return 0;
    if (v && std::strcmp(v, "S7") == 0) return 1;
    return -1;
}

// ---- the keywords of a definitions block ----

// One keyword inside IPBLOCK ... END: the field of the PLC it sets, the
// parser of its value, the flag it clears and the label of its echo.
struct block_keyword {
    const char* keyword;
    int (*parse)(const block_keyword& k, const rc_parsed_line& line, ipag_plc& p);
    // Must belong to a member whose type is the one the row's parser asks field_of for.
    size_t field;              // offset in ipag_plc; 0 for parsers that set several
    // Counted without the terminating zero. Rows whose parser does not look at it carry 0.
    size_t limit;              // the longest text the field takes
    bool block_flags::*given;  // cleared once the keyword is given; null for none
    const char* label;
};

// Reaches the member through its byte offset, so the compiler cannot check T against it. A row
// that pairs parse_remote_port, which writes an int32_t, with the offset of a 16-bit member would
// overwrite its neighbour.
template <typename T>
T& field_of(ipag_plc& p, const block_keyword& k)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&p) + k.field);
}

// Call it only after the value has been stored. Optional keywords such as LOCAL_PORT have no flag,
// hence the test for null.
void mark_given(const block_keyword& k)
{
    if (k.given) missing.*(k.given) = false;
}

// The limit leaves out the terminator, so limit + 1 is the full size of the field. The echo reads
// the field and not the token, so the log shows what was really stored.
int parse_name(const block_keyword& k, const rc_parsed_line& line, ipag_plc& p)
{
    const char* v = value_of(line);
    if (!v) return -1;
    copy_bounded(&field_of<char>(p, k), v, k.limit + 1);
    mark_given(k);
    echo(k.label, &field_of<char>(p, k));
    return 0;
}

int parse_simatic_type(const block_keyword& k, const rc_parsed_line& line, ipag_plc& p)
{
    const int type = simatic_type_of(line.arg(1));
    if (type < 0) return rc_error(&line, "no valid simatic type", nullptr, line.arg(1) ? line.arg(1) : "");
    field_of<uint16_t>(p, k) = static_cast<uint16_t>(type);
    mark_given(k);
    echo(k.label, line.arg(1));
    return 0;
}

// A bare keyword is an error even for kinds with a fixed port, because the value is fetched before
// the kind is looked at. For such kinds a given port is dropped and the flag stays set.
int parse_remote_port(const block_keyword& k, const rc_parsed_line& line, ipag_plc& p)
{
    const char* v = value_of(line);
    if (!v) return -1;
    if (plc_kind(p).fixed_port) {
        echo("simatic port definition ignored, set implicitely for RFC1006 ");
        return 0;
    }
    if (!remote_port_ok(rc_number(v))) return rc_error(&line, line.keyword(), nullptr, v);
    field_of<int32_t>(p, k) = static_cast<int32_t>(rc_number(v));
    mark_given(k);
    echo(k.label, v);
    return 0;
}

// Has no flag to clear, because END does not ask for a local port.
int parse_local_port(const block_keyword& k, const rc_parsed_line& line, ipag_plc& p)
{
    const char* v = value_of(line);
    if (!v) return -1;
    if (!local_port_ok(rc_number(v))) return rc_error(&line, line.keyword(), nullptr, v);
    field_of<int32_t>(p, k) = static_cast<int32_t>(rc_number(v));
    echo(k.label, v);
    return 0;
}

int parse_life_tel(const block_keyword& k, const rc_parsed_line& line, ipag_plc& p)
{
    const char* v = value_of(line);
    if (!v) return -1;
    const long s = rc_number(v);
    // The period is kept in ms in a 32-bit field.
    if (s < 0 || s > 2000000) return rc_error(&line, "time for life telegram out of range", nullptr, v);
    set_life(&p, s);
    // For kinds without life telegrams on the write connection only the fetch side keeps the
    // period. parse_link_type does the same, so the order of LIFE_TEL and LINK_TYPE does not
    // matter.
    if (!plc_kind(p).write_life) p.ipwrite.life_delay = 0;
    if (s == 0)
        echo("server generated live telegram is switched off");
    else
        echo(k.label, v, "ms");
    return 0;
}

// Besides storing the code, this applies what the kind dictates to values given earlier in the
// block. Keywords that come later look at the kind themselves through plc_kind.
int parse_link_type(const block_keyword& k, const rc_parsed_line& line, ipag_plc& p)
{
    const char* v = line.arg(1);
    const link_kind* kind = link_kind_by_token(v);
    if (!kind) return rc_error(&line, "invalid token", v ? v : "", nullptr);
    field_of<link_kind_code>(p, k) = kind->code;
    // Replaces a REMOTE_PORT given before LINK_TYPE; one given after it is ignored by
    // parse_remote_port. Either way the fixed port stands.
    if (kind->fixed_port) p.remote_port = kind->fixed_port;
    // The flag for SIMATIC_TYPE is not cleared here, so the block must still give that keyword.
    if (kind->fixed_s7) p.simatic_type = 1;
    if (!kind->write_life) p.ipwrite.life_delay = 0;
    // Swaps the demands of the END check: the four text TSAPs are no longer needed, and the two S7
    // TSAPs become mandatory. Since this sets their flags again, LOCAL_S7_TSAP and REMOTE_S7_TSAP
    // have to follow LINK_TYPE.
    if (kind->tsaps == tsap_form::two_bytes) {
        missing.local_tsap_write = missing.remote_tsap_write = false;
        missing.local_tsap_fetch = missing.remote_tsap_fetch = false;
        missing.local_s7_tsap = missing.remote_s7_tsap = true;
    }
    echo(kind->rc_echo);
    mark_given(k);
    return 0;
}

// Stores 0 for FETCH_WRITE, where write and fetch have a connection each, and 1 for SEND_RECEIVE,
// which the summary shows with a single pair of ports.
int parse_mode(const block_keyword& k, const rc_parsed_line& line, ipag_plc& p)
{
    static const struct {
        const char* token;
        uint8_t value;
        const char* echo;
    } modes[] = {
        {"FETCH_WRITE", 0, "simatic uses mode FETCH_WRITE"},
        {"SEND_RECEIVE", 1, "simatic uses mode SEND_RECEIVE"},
    };
    const char* v = line.arg(1);
    for (const auto& m : modes) {
        // A missing value skips both rows and so ends in the same error as an unknown token.
        if (!v || std::strcmp(v, m.token) != 0) continue;
        field_of<uint8_t>(p, k) = m.value;
        echo(m.echo);
        mark_given(k);
        return 0;
    }
    return rc_error(&line, "invalid token", v ? v : "", nullptr);
}

// A text TSAP is ignored, not refused, when the kind known so far uses two-byte TSAPs. The return
// value 0 lets the block go on.
int parse_text_tsap(const block_keyword& k, const rc_parsed_line& line, ipag_plc& p)
{
    if (plc_kind(p).tsaps == tsap_form::two_bytes) {
        char text[160];
        std::snprintf(text, sizeof text, "%s not used by S7-communication", k.keyword);
        echo(text);
        return 0;
    }
    const char* v = value_of(line);
    if (!v) return -1;
    // Too long a name is refused rather than cut, since a shortened TSAP would be a different one.
    // The longest limit in the table is 16, which with the terminator makes the 17 bytes of the
    // copy below.
    if (std::strlen(v) > k.limit) return rc_error(&line, "TSAP name out of range (8 Bytes)", v, nullptr);
    copy_bounded(&field_of<char>(p, k), v, 17);
    mark_given(k);
    echo(k.label, v);
    return 0;
}

// One hexadecimal TSAP byte; false when the token is not hexadecimal.
bool hex_byte(const char* v, uint8_t* out)
{
    // Two digits at most keep the result within a byte: "A" gives 10 and "1F" gives 31. The digit
    // test below also turns away signs and a "0x" prefix, which strtol would accept.
    if (!v || !*v || std::strlen(v) > 2) return false;
    for (const char* c = v; *c; ++c)
        if (!std::isxdigit(static_cast<unsigned char>(*c))) return false;
    *out = static_cast<uint8_t>(std::strtol(v, nullptr, 16));
    return true;
}

// Bad or incomplete input is only echoed and returns 0. The block still fails, because the flag
// stays set and END then reports the TSAP as missing.
int parse_s7_tsap(const block_keyword& k, const rc_parsed_line& line, ipag_plc& p)
{
    const char* kw = k.keyword;
    char text[160];
    if (plc_kind(p).tsaps != tsap_form::two_bytes) {
        std::snprintf(text, sizeof text, "%s only used by S7-COM, ignored", kw);
        echo(text);
        return 0;
    }
    // The keyword and two byte tokens make three.
    if (line.count < 3) {
        std::snprintf(text, sizeof text, "%s incomplete", kw);
        echo(text, "usage: LOCAL_S7_TSAP xx yy");
        return 0;
    }
    uint8_t* dst = &field_of<uint8_t>(p, k);
    if (!hex_byte(line.arg(1), &dst[0])) {
        echo(kw, "format error byte 1");
        return 0;
    }
    if (!hex_byte(line.arg(2), &dst[1])) {
        echo(kw, "format error byte 2");
        return 0;
    }
    // Reached only when both bytes were good. If the second one fails, the first is already
    // written, and only the flag tells that the TSAP is not complete.
    mark_given(k);
    std::snprintf(text, sizeof text, "%02X %02X", dst[0], dst[1]);
    echo(k.label, text);
    return 0;
}

using bf = block_flags;

// A new block keyword needs just a row here, since the reader's table is built from this one.
// Parser, offset and flag of a row must belong together; the offset 0 of LIFE_TEL is not used by
// its parser.
constexpr block_keyword block_keywords[] = {
    {"PLC_NAME", parse_name, offsetof(ipag_plc, plc_name), sizeof ipag_plc::plc_name - 1, &bf::plc_name,
     "simatic address is "},
    {"SIMATIC_TYPE", parse_simatic_type, offsetof(ipag_plc, simatic_type), 0, &bf::simatic_type, "Simatic type is "},
    {"REMOTE_PORT", parse_remote_port, offsetof(ipag_plc, remote_port), 0, &bf::remote_port, "remote port is "},
    {"LOCAL_PORT", parse_local_port, offsetof(ipag_plc, local_port), 0, nullptr, "local port is "},
    {"LIFE_TEL", parse_life_tel, 0, 0, nullptr, "server generated live telegram is set to "},
    {"LINK_TYPE", parse_link_type, offsetof(ipag_plc, link_type), 0, &bf::link_type, ""},
    {"MODE", parse_mode, offsetof(ipag_plc, send_receive), 0, &bf::mode, ""},
    {"LOCAL_TSAP_WRITE", parse_text_tsap, offsetof(ipag_plc, tsaps.local_tsap_write), 16, &bf::local_tsap_write,
     "simatic local TSAP Write"},
    {"REMOTE_TSAP_WRITE", parse_text_tsap, offsetof(ipag_plc, tsaps.remote_tsap_write), 16, &bf::remote_tsap_write,
     "simatic remote TSAP Write"},
    {"LOCAL_TSAP_FETCH", parse_text_tsap, offsetof(ipag_plc, tsaps.local_tsap_fetch), 15, &bf::local_tsap_fetch,
     "simatic local TSAP Fetch"},
    {"REMOTE_TSAP_FETCH", parse_text_tsap, offsetof(ipag_plc, tsaps.remote_tsap_fetch), 15, &bf::remote_tsap_fetch,
     "simatic remote TSAP Fetch"},
    {"LOCAL_S7_TSAP", parse_s7_tsap, offsetof(ipag_plc, tsaps.local_s7_tsap), 0, &bf::local_s7_tsap,
     "simatic local TSAP S7-COM"},
    {"REMOTE_S7_TSAP", parse_s7_tsap, offsetof(ipag_plc, tsaps.remote_s7_tsap), 0, &bf::remote_s7_tsap,
     "simatic remote TSAP S7-COM"},
};

// The common handler of all block keywords. It finds the row again by the keyword's text, because
// the reader's table holds only a name and a handler. The final -1 is for a keyword without a row.
int kw_block(const rc_parsed_line& line)
{
    ipag_plc* p = current_plc();
    if (!p) return outside(line);
    for (const block_keyword& k : block_keywords)
        if (std::strcmp(k.keyword, line.keyword()) == 0) return k.parse(k, line, *p);
    return -1;
}

// ---- the keywords around the blocks ----

int kw_ipname(const rc_parsed_line& line)
{
    const char* cpu_text = line.arg(1);
    long cpu = rc_number(cpu_text);
    if (!cpu_text || cpu < 0 || cpu >= ipag_max_plcs)
        return rc_error(&line, "CPU number out of range", nullptr, cpu_text ? cpu_text : "");
    const char *name = line.arg(2), *rport = line.arg(3), *lport = line.arg(4);
    if (!name || !rport || !lport) return rc_error(&line, line.keyword(), nullptr, "");
    if (!remote_port_ok(rc_number(rport))) return rc_error(&line, "remote port out of range", nullptr, rport);
    if (!local_port_ok(rc_number(lport))) return rc_error(&line, "local port out of range", nullptr, lport);
    const int type = simatic_type_of(line.arg(5));
    if (type < 0) return rc_error(&line, "no valid simatic type", nullptr, line.arg(5) ? line.arg(5) : "");
    long life = 0;
    if (line.arg(6)) {
        life = rc_number(line.arg(6));
        if (life < 0 || life > 2000000) return rc_error(&line, "time for life telegram out of range", nullptr, line.arg(6));
    }
    // The optional pair of fields 7 and 8: a "V" makes the number after it mandatory.
    if (line.arg(7)) {
        if (std::strcmp(line.arg(7), "V") != 0) return rc_error(&line, "field 7: \"V\" expected", nullptr, line.arg(7));
        if (!line.arg(8)) return rc_error(&line, "a field 8 with number of VIRTUAL DB expected", nullptr, "");
        long v = rc_number(line.arg(8));
        if (v < 0 || v > 32767) return rc_error(&line, " Number of VIRTUAL DB out of range", nullptr, line.arg(8));
    }
    ipag_plc* p = &ipag_table[cpu];
    copy_bounded(p->plc_name, name, sizeof p->plc_name);
    p->remote_port = static_cast<int32_t>(rc_number(rport));
    p->local_port = static_cast<int32_t>(rc_number(lport));
    p->simatic_type = static_cast<uint16_t>(type);
    set_life(p, life);
    p->defined = 1;
    ++ipag_definitions;
    if (Debuglevel > 0) {
        char text[200];
        std::snprintf(text, sizeof text, "%s port %i local port %i", p->plc_name, p->remote_port, p->local_port);
        rc_echo("simatic", text, nullptr);
    }
    return 0;
}

// Nothing is reset when rc_default_ipblock refuses the line. After it succeeds, rc_ip_cpu is used
// as the index of the PLC to fill.
int kw_ipblock(const rc_parsed_line& line)
{
    if (rc_default_ipblock(line) != 0) return -1;
    ipag_plc* p = &ipag_table[rc_ip_cpu];
    // Life telegrams stay off unless the block gives LIFE_TEL, even if an earlier definition of
    // the same CPU had set a period.
    set_life(p, 0);
    missing = missing_at_begin;
    echo("BEGIN of definition for PLC", line.arg(1));
    return 0;
}

int kw_restricted_access(const rc_parsed_line& line)
{
    ipag_plc* p = current_plc();
    if (!p) return rc_error(&line, "RESTRICTED_ACCESS set", "", "outside a IPBLOCK");
    return rc_restrict_map(&p->plc_access);
}

int kw_access(const rc_parsed_line& line)
{
    ipag_plc* p = current_plc();
    if (!p) return rc_error(&line, "ACCESS set", "", "outside a IPBLOCK");
    return rc_access_map(line, &p->plc_access);
}

// Sets a switch for the whole server, so it needs no open block.
int kw_sequencial_connect(const rc_parsed_line&)
{
    ipag_sequential = true;
    return 0;
}

// The check runs before the default handling of END, while rc_state and rc_ip_cpu still name the
// block. Its result is not passed on: a refused block is reported by ipag_validate and does not
// get marked as defined.
int kw_end(const rc_parsed_line& line)
{
    if (rc_state == RC_IPBLOCK && rc_ip_cpu >= 0 && rc_ip_cpu < ipag_max_plcs) ipag_validate(rc_ip_cpu, line);
    return rc_default_end(line);
}

constexpr rc_keyword around_blocks[] = {
    {"IPNAME", kw_ipname},
    {"IPBLOCK", kw_ipblock},
    {"END", kw_end},
    {"RESTRICTED_ACCESS", kw_restricted_access},
    {"ACCESS", kw_access},
    {"SEQUENCIAL_CONNECT", kw_sequencial_connect},
    {"VIRTUAL_DB", rc_skip},
};

// The reader's table: the keywords around the blocks and every block keyword.
constexpr auto keywords = [] {
    // Sized from both tables and filled at compile time, here with 7 + 13 = 20 entries, so it
    // cannot fall out of step with them. Every block keyword gets kw_block as its handler.
    std::array<rc_keyword, std::size(around_blocks) + std::size(block_keywords)> all{};
    size_t n = 0;
    for (const rc_keyword& k : around_blocks) all[n++] = k;
    for (const block_keyword& k : block_keywords) all[n++] = rc_keyword{k.keyword, kw_block};
    return all;
}();

// ---- the END check ----

int report_missing(const rc_parsed_line& line, const char* keyword)
{
    rc_error(&line, "missing mandatory parameter", keyword, nullptr);
    return 1;
}

// The field must hold 17 bytes, the size used for text TSAPs. CPU 3 gives "QXTCP3WR" for write and
// "QXTCP3FE" for fetch, so the names differ per PLC and side.
void autogenerate(char* field, const char* format, int cpu, const char* label)
{
    std::snprintf(field, 17, format, cpu);
    echo(label, field);
}

void log_summary(const ipag_plc& p, int cpu)
{
    const bool tsap_lines = plc_kind(p).tsaps != tsap_form::none;
    log_printf('s', "  PLC_NAME             = %s\n", p.plc_name);
    log_printf('s', "  LINK_TYPE            = %s\n", plc_kind(p).summary_name);
    log_printf('s', p.send_receive ? "        MODE        = SEND-RECEIVE\n" : "        MODE        = FETCH-WRITE\n");
    if (!p.send_receive) {
        log_printf('s', "  WRITE:  REMOTE_PORT  = %6i            LOCAL_PORT  = %6i\n", p.remote_port, p.local_port);
        if (tsap_lines)
            log_printf('s', "          REMOTE_TSAP  = %-16s  LOCAL_TSAP  = %-16s\n", p.tsaps.remote_tsap_write, p.tsaps.local_tsap_write);
        log_printf('s', "  FETCH:  REMOTE_PORT  = %6i            LOCAL_PORT  = %6i\n", ipag_fetch_remote_port(p),
                   ipag_fetch_local_port(p));
        if (tsap_lines)
            log_printf('s', "          REMOTE_TSAP  = %-16s  LOCAL_TSAP  = %-16s\n", p.tsaps.remote_tsap_fetch, p.tsaps.local_tsap_fetch);
    } else {
        log_printf('s', "  REMOTE_PORT  = %6i                    LOCAL_PORT  = %6i\n", p.remote_port, p.local_port);
        if (tsap_lines)
            log_printf('s', "  REMOTE_TSAP  = %-16s          LOCAL_TSAP  = %-16s\n", p.tsaps.remote_tsap_write, p.tsaps.local_tsap_write);
    }
    log_printf('s', p.simatic_type ? "  SIMATIC_TYPE  = S7\n" : "  SIMATIC_TYPE  = S5\n");
    log_printf('s', p.ipwrite.life_delay > 0 ? "  LIFE_DELAY  = %i [ms] set active\n" : "  LIFE_DELAY  = %i [ms] not active\n",
               p.ipwrite.life_delay / 1000);
    log_printf('s', "definitions block for PLC %i accepted\n", cpu);
    log_printf('s', "-----------------------------\n");
}

}  // namespace

// Points into the constant table above, which lives as long as the program. The table has no end
// marker, so readers need the count below.
const rc_keyword* const tcp_keywords = keywords.data();
const int tcp_keyword_count = static_cast<int>(keywords.size());

// Checks the finished block and returns 1 if it was accepted, 0 if not. It relies on the flags of
// the block just read, so it has to run at that block's END. A second definition of a CPU only
// draws a warning.
int ipag_validate(int cpu, const rc_parsed_line& line)
{
    ipag_plc& p = ipag_table[cpu];
    if (p.defined) log_printf('T', "   WARNING: double definition for CPU %i\n", cpu);
    if (Debuglevel >= 1) {
        log_printf('B', "\n");
        log_printf('s', "-----------------------------\n");
        log_printf('s', "LINK to Simatic No %i results\n", cpu);
    }
    int errors = 0;
    if (missing.plc_name) errors += report_missing(line, "PLC_NAME");
    // A missing LINK_TYPE or MODE is not counted as an error and nothing is written here; the
    // value the PLC's entry already holds applies.
    if (missing.link_type) echo("missing parameter", "LINK_TYPE: set to TCP (default)");
    if (missing.mode) echo("missing parameter", "MODE: set to FETCH_WRITE (default)");
    if (missing.simatic_type) errors += report_missing(line, "SIMATIC_TYPE");
    // What is mandatory depends on the kind: the remote port without TSAPs, the two remote names
    // with text TSAPs, both sides with two-byte TSAPs. A cleared flag for something the kind does
    // not use means that it was given in vain, which is only echoed.
    switch (plc_kind(p).tsaps) {
    case tsap_form::none:
        if (missing.remote_port) errors += report_missing(line, "REMOTE_PORT");
        if (!missing.remote_tsap_write) echo("REMOTE_TSAP_WRITE definition ignored, while using TCP-native");
        if (!missing.remote_tsap_fetch) echo("REMOTE_TSAP_FETCH definition ignored, while using TCP-native");
        if (!missing.local_tsap_write) echo("LOCAL_TSAP_WRITE definition ignored, while using TCP-native");
        if (!missing.local_tsap_fetch) echo("LOCAL_TSAP_FETCH definition ignored, while using TCP-native");
        break;
    case tsap_form::text:
        if (!missing.remote_port) echo("REMOTE_PORT definition ignored, while using RFC1006");
        if (missing.remote_tsap_write) errors += report_missing(line, "REMOTE_TSAP_WRITE");
        if (missing.remote_tsap_fetch) errors += report_missing(line, "REMOTE_TSAP_FETCH");
        // A missing local name can be made up on this side, while the remote names must be given,
        // so only those count as errors.
        if (missing.local_tsap_write)
            autogenerate(p.tsaps.local_tsap_write, "QXTCP%iWR", cpu, "LOCAL_TSAP_WRITE missed, autogenerated to");
        if (missing.local_tsap_fetch)
            autogenerate(p.tsaps.local_tsap_fetch, "QXTCP%iFE", cpu, "LOCAL_TSAP_FETCH missed, autogenerated to");
        break;
    case tsap_form::two_bytes:
        if (!missing.remote_port) echo("REMOTE_PORT definition ignored, while using RFC1006");
        if (missing.remote_s7_tsap) errors += report_missing(line, "REMOTE_S7_TSAP");
        if (missing.local_s7_tsap) errors += report_missing(line, "LOCAL_S7_TSAP");
        break;
    }
    // Leaves before defined and the counter are touched, so a refused block does not count as a
    // definition.
    if (errors > 0) {
        log_printf('s', "ERROR: invalid definitions block for PLC %i, not executable\n", cpu);
        log_printf('s', "-----------------------------\n");
        return 0;
    }
    if (Debuglevel >= 1) log_summary(p, cpu);
    p.defined = 1;
    // Counts accepted definitions, not PLCs: a CPU defined twice adds two.
    ++ipag_definitions;
    return 1;
}
