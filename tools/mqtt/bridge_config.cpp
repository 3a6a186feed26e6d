/*
 * Turns the text of an rc-file into a bridge_config and a list of errors. Each line is split into
 * tokens, freed of a trailing comment and given to the handler that the keyword table names; the
 * handler either changes the settings or fills a line_report. Once all lines are read,
 * finish_bridge_config sets the defaults and makes the checks that need several lines, so the
 * order of lines in the file does not matter to them. Relative paths stay as written until the
 * caller runs resolve_bridge_paths.
 */
#include "bridge_config.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "rc_tokens.h"
#include "text_util.h"

namespace {

// A whole decimal number within [lo, hi]; stricter than the servers' reading
// because no line of this file is older than the check.
bool whole_number(const char* s, long lo, long hi, long& out)
{
    // Takes null as well, so a handler can pass on a missing argument without testing it.
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    // The end test refuses "12x", errno a number too large for long. On failure out keeps its old
    // value, so a bad line leaves the setting alone.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

struct line_report {
    std::string what;   // keyword or reason
    std::string value;  // the bad value, if any
};

using keyword_handler = bool (*)(const rc_parsed_line&, bridge_config&, line_report&);

// Always returns false, so a handler can report and fail in one return. token selects the value
// shown; without what, the keyword itself is named.
bool bad(line_report& r, const rc_parsed_line& l, int token, const char* what = nullptr)
{
    r.what = what ? what : l.keyword();
    const char* v = l.arg(token);
    r.value = v ? v : "(missing)";
    return false;
}

bool one_text(const rc_parsed_line& l, std::string& out, line_report& r)
{
    // count includes the keyword, so 2 means exactly one value.
    if (l.count != 2) return bad(r, l, 1);
    out = l.arg(1);
    return true;
}

bool number_in(const rc_parsed_line& l, int token, long lo, long hi, int& out, line_report& r)
{
    long v = 0;
    if (!whole_number(l.arg(token), lo, hi, v)) return bad(r, l, token);
    // The limits given by the caller must fit an int, or this cast would change the value.
    out = static_cast<int>(v);
    return true;
}

bool kw_broker(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    if (l.count < 2 || l.count > 3) return bad(r, l, 1);
    // The port is checked before the host is stored, so a bad port leaves both as they were.
    // Without a port the one already set stays, 1883 by default.
    if (l.count == 3 && !number_in(l, 2, 1, 65535, c.port, r)) return false;
    c.host = l.arg(1);
    return true;
}

// Topic levels must not carry MQTT's wildcards or be empty.
bool topic_safe(std::string_view s, bool slashes)
{
    if (s.empty()) return false;
    // The cast to unsigned keeps UTF-8 bytes from 0x80 up from counting as negative and being
    // refused as control characters. With slashes set, "qx/hall1" passes; without, it fails at the
    // slash.
    for (char ch : s)
        if (ch == '+' || ch == '#' || (!slashes && ch == '/') || static_cast<unsigned char>(ch) < 0x20)
            return false;
    return s.front() != '/' && s.back() != '/';
}

bool kw_gateway_id(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    // The count is tested first, because topic_safe must not be given a null argument.
    if (l.count != 2 || !topic_safe(l.arg(1), false)) return bad(r, l, 1);
    c.gateway_id = l.arg(1);
    return true;
}

bool kw_client_id(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    return one_text(l, c.client_id, r);
}

bool kw_prefix(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    if (l.count != 2 || !topic_safe(l.arg(1), true)) return bad(r, l, 1);
    c.prefix = l.arg(1);
    return true;
}

bool kw_qos(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    return l.count == 2 ? number_in(l, 1, 0, 2, c.qos, r) : bad(r, l, 1);
}

bool kw_keepalive(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    return l.count == 2 ? number_in(l, 1, 5, 3600, c.keepalive_s, r) : bad(r, l, 1);
}

bool kw_reconnect_max(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    return l.count == 2 ? number_in(l, 1, 1, 3600, c.reconnect_max_s, r) : bad(r, l, 1);
}

bool kw_tls_ca(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    return one_text(l, c.tls_ca, r);
}

bool kw_tls_cert(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    // Points the report at token 2 when a value is missing and at token 3, the first one too many,
    // when there are more.
    if (l.count != 3) return bad(r, l, l.count < 3 ? 2 : 3);
    c.tls_cert = l.arg(1);
    c.tls_key = l.arg(2);
    return true;
}

bool kw_user(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    return one_text(l, c.user, r);
}

bool kw_password_file(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    return one_text(l, c.password_file, r);
}

bool kw_payload(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    if (l.count != 2) return bad(r, l, 1);
    if (std::strcmp(l.arg(1), "JSON") == 0)
        c.payload = payload_form::json;
    else if (std::strcmp(l.arg(1), "PLAIN") == 0)
        c.payload = payload_form::plain;
    else
        return bad(r, l, 1);
    return true;
}

bool kw_max_payload(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    return l.count == 2 ? number_in(l, 1, 16, 65536, c.max_payload, r) : bad(r, l, 1);
}

bool kw_server(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    if (l.count != 3) return bad(r, l, l.count < 3 ? 2 : 3);
    int n = 0;
    if (!number_in(l, 1, 0, bridge_max_servers - 1, n, r)) return false;
    // A repeated number is refused and the first entry stays, so a number names one rc-file.
    for (const auto& s : c.servers)
        if (s.number == n) return bad(r, l, 1, "server number given twice");
    c.servers.push_back({n, l.arg(2)});
    return true;
}

// The same server may come up again, so its tags can be spread over several files. Whether it has
// a SERVER line is checked in finish_bridge_config, as that line may come later.
bool kw_tags(const rc_parsed_line& l, bridge_config& c, line_report& r)
{
    if (l.count != 3) return bad(r, l, l.count < 3 ? 2 : 3);
    int n = 0;
    if (!number_in(l, 1, 0, bridge_max_servers - 1, n, r)) return false;
    c.tag_files.push_back({n, l.arg(2)});
    return true;
}

struct keyword_entry {
    const char* name;
    keyword_handler handler;
};

// Names are compared exactly, including case. A new keyword needs its handler and an entry here;
// without the entry its lines are reported as unknown.
constexpr keyword_entry keywords[] = {
    {"BROKER", kw_broker},
    {"GATEWAY_ID", kw_gateway_id},
    {"CLIENT_ID", kw_client_id},
    {"TOPIC_PREFIX", kw_prefix},
    {"QOS", kw_qos},
    {"KEEPALIVE", kw_keepalive},
    {"RECONNECT_MAX", kw_reconnect_max},
    {"TLS_CA", kw_tls_ca},
    {"TLS_CERT", kw_tls_cert},
    {"USER", kw_user},
    {"PASSWORD_FILE", kw_password_file},
    {"PAYLOAD", kw_payload},
    {"MAX_PAYLOAD", kw_max_payload},
    {"SERVER", kw_server},
    {"TAGS", kw_tags},
};

// An unknown keyword quotes the whole line and ignores r; otherwise QOS with 5 gives "QOS illegal
// value 5".
std::string report(const char* raw, const line_report& r, bool unknown)
{
    std::string s(raw);
    if (unknown) return "cannot evaluate line: >" + s + "<";
    return r.what + " illegal value " + r.value;
}

}  // namespace

bool read_bridge_line(const char* line, int number, bridge_config& cfg,
                      std::vector<config_error>& errors)
{
    rc_parsed_line l;
    rc_tokenize(line, number, &l);
    if (l.is_blank_or_comment()) return true;
    // The tokenizer cuts long tokens; a cut path would name another file.
    for (const char* p = line; *p;) {
        // Walks the raw line, because the tokens in l may already be cut.
        p += std::strspn(p, rc_separators);
        size_t len = std::strcspn(p, rc_separators);
        if (len >= static_cast<size_t>(rc_token_width - 1)) {
            errors.push_back({number, std::string(l.raw) + "\nvalue longer than 126 characters"});
            return false;
        }
        p += len;
    }
    // A '#' token ends the line, as in every rc-file of the system.
    for (int i = 1; i < l.count; ++i)
        if (l.tokens[i][0] == '#') {
            // "QOS 1 # note" has four tokens; the '#' at index 2 cuts count to 2, so the handler
            // sees one value.
            l.count = i;
            break;
        }
    for (const auto& k : keywords) {
        if (std::strcmp(k.name, l.keyword()) != 0) continue;
        line_report r;
        if (k.handler(l, cfg, r)) return true;
        // Line and reason are joined by a newline, which format_config_error needs to split them
        // again.
        errors.push_back({number, std::string(l.raw) + "\n" + report(l.raw, r, false)});
        return false;
    }
    errors.push_back({number, std::string(l.raw) + "\n" + report(l.raw, {}, true)});
    return false;
}

void finish_bridge_config(bridge_config& cfg, std::vector<config_error>& errors)
{
    // Must be settled first, as the next two defaults are built from it: host hall1 gives
    // qx_mqtt_hall1 and qx/hall1.
    if (cfg.gateway_id.empty()) {
        char host[256] = {};
        // One byte is held back so that the zeroed buffer still ends the string if a long name is
        // cut without a terminator.
        if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::strcpy(host, "gateway");
        // A host name has to fit into one topic level, so the characters with a meaning in topics
        // are replaced.
        for (char* p = host; *p; ++p)
            if (*p == '/' || *p == '+' || *p == '#') *p = '_';
        cfg.gateway_id = host;
    }
    if (cfg.client_id.empty()) cfg.client_id = "qx_mqtt_" + cfg.gateway_id;
    if (cfg.prefix.empty()) cfg.prefix = "qx/" + cfg.gateway_id;
    if (cfg.servers.empty()) errors.push_back({0, "no SERVER line"});
    if (cfg.tag_files.empty()) errors.push_back({0, "no TAGS line"});
    for (const auto& t : cfg.tag_files) {
        bool known = false;
        for (const auto& s : cfg.servers) known = known || s.number == t.server;
        if (!known)
            errors.push_back({0, "TAGS " + t.path + ": server " + std::to_string(t.server) +
                                     " has no SERVER line"});
    }
    if (!cfg.user.empty() && cfg.password_file.empty())
        errors.push_back({0, "USER without PASSWORD_FILE"});
    if (!cfg.tls_cert.empty() && cfg.tls_ca.empty())
        errors.push_back({0, "TLS_CERT without TLS_CA"});
}

std::vector<config_error> read_bridge_config(const std::string& text, bridge_config& cfg)
{
    std::vector<config_error> errors;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still read; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        read_bridge_line(line.c_str(), ++number, cfg, errors);
        start = end + 1;
    }
    finish_bridge_config(cfg, errors);
    return errors;
}

std::string format_config_error(const config_error& e)
{
    if (e.line == 0) return "  ERROR >>>>>>> " + text_escaped(e.text);
    char head[32];
    std::snprintf(head, sizeof head, "  ERROR line %4i: ", e.line);
    // Errors with a line number must hold a newline; without one both parts would print the whole
    // text.
    size_t nl = e.text.find('\n');
    // The line and its value are outside text: control bytes are shown, not sent.
    return head + text_escaped(e.text.substr(0, nl)) + "\n  ERROR >>>>>>> " + text_escaped(e.text.substr(nl + 1));
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // "/etc/qx.rc" gives "/etc", while "/qx.rc" gives "/", since cutting at position 0 would leave
    // nothing.
    return slash == 0 ? "/" : path.substr(0, slash);
}

void resolve_bridge_paths(bridge_config& cfg, const std::string& base_dir)
{
    const auto resolve = [&](std::string& p) {
        // An empty name means not given and must stay empty, or it would turn into the folder
        // itself.
        if (p.empty() || p[0] == '/' || base_dir.empty() || base_dir == ".") return;
        // Base "conf" makes "tags.txt" into "conf/tags.txt". A second run with a relative base
        // would add the folder again, so resolve only once.
        p = (base_dir.back() == '/' ? base_dir : base_dir + "/") + p;
    };
    for (auto& s : cfg.servers) resolve(s.rc_file);
    for (auto& t : cfg.tag_files) resolve(t.path);
    for (std::string* p : {&cfg.tls_ca, &cfg.tls_cert, &cfg.tls_key, &cfg.password_file}) resolve(*p);
}
