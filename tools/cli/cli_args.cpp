#include "cli_args.h"

#include <cstring>
#include <vector>

#include "cli_values.h"

const char* const cli_usage =
    "usage: qxcli RC fetch DB|DX N START COUNT [--cpu N] [--hex|--words|--json]\n"
    "       qxcli RC write DB|DX N START [VALUE...] [--bytes] [--cpu N]\n"
    "       qxcli RC poll DB|DX N START COUNT [--every MS] [--count N] [--cpu N]\n"
    "                     [--hex|--words|--json]\n"
    "       qxcli RC info [--json]\n"
    "options of every verb: --timeout S (1..3600, default 5), --lang en|de\n"
    "START and COUNT are byte addresses and byte counts; write takes 16-bit words\n"
    "(or bytes with --bytes), from standard input when no VALUE is given.\n";

namespace {

bool refuse(std::string& error, const std::string& why)
{
    error = why;
    return false;
}

parse_outcome refuse_line(std::string& error, const std::string& why)
{
    error = why;
    return parse_outcome::bad;
}

struct option_spec {
    const char* name;
    bool takes_value;
    unsigned verbs;  // bit per cli_verb
};

constexpr unsigned bit(cli_verb v) { return 1u << static_cast<unsigned>(v); }
constexpr unsigned data_verbs = bit(cli_verb::fetch) | bit(cli_verb::write) | bit(cli_verb::poll);
constexpr unsigned all_verbs = data_verbs | bit(cli_verb::info);
constexpr unsigned read_verbs = bit(cli_verb::fetch) | bit(cli_verb::poll);

const option_spec options[] = {
    {"--cpu", true, data_verbs},
    {"--hex", false, read_verbs},
    {"--words", false, read_verbs},
    {"--json", false, read_verbs | bit(cli_verb::info)},
    {"--bytes", false, bit(cli_verb::write)},
    {"--every", true, bit(cli_verb::poll)},
    {"--count", true, bit(cli_verb::poll)},
    {"--timeout", true, all_verbs},
    {"--lang", true, all_verbs},
};

const option_spec* find_option(const std::string& name)
{
    for (const auto& o : options)
        if (name == o.name) return &o;
    return nullptr;
}

bool verb_of(const std::string& s, cli_verb& v)
{
    if (s == "fetch") v = cli_verb::fetch;
    else if (s == "write") v = cli_verb::write;
    else if (s == "poll") v = cli_verb::poll;
    else if (s == "info") v = cli_verb::info;
    else return false;
    return true;
}

const char* verb_name(cli_verb v)
{
    switch (v) {
    case cli_verb::fetch: return "fetch";
    case cli_verb::write: return "write";
    case cli_verb::poll: return "poll";
    case cli_verb::info: return "info";
    }
    return "";
}

bool apply_option(const option_spec& o, const std::string& value, cli_request& req,
                  std::string& error)
{
    std::string name = o.name;
    long v = 0;
    if (name == "--cpu") {
        if (!parse_number(value, 0, 15, v)) return refuse(error, "bad CPU number '" + value + "' (0..15)");
        req.cpu = static_cast<unsigned>(v);
    } else if (name == "--hex") {
        req.format = cli_format::hex;
    } else if (name == "--words") {
        req.format = cli_format::words;
    } else if (name == "--json") {
        req.format = cli_format::json;
    } else if (name == "--bytes") {
        req.value_bytes = true;
    } else if (name == "--every") {
        if (!parse_number(value, 100, 2000000, v))
            return refuse(error, "bad poll period '" + value + "' (100..2000000 ms)");
        req.every_ms = static_cast<int>(v);
    } else if (name == "--count") {
        if (!parse_number(value, 1, 1000000000, v))
            return refuse(error, "bad poll count '" + value + "' (1..1000000000)");
        req.poll_count = v;
    } else if (name == "--timeout") {
        if (!parse_number(value, 1, 3600, v))
            return refuse(error, "bad time-out '" + value + "' (1..3600 s)");
        req.timeout_s = static_cast<int>(v);
    } else if (name == "--lang") {
        if (value == "en") req.lang = cli_lang::en;
        else if (value == "de") req.lang = cli_lang::de;
        else return refuse(error, "bad language '" + value + "' (en or de)");
    }
    return true;
}

bool check_range(const cli_request& req, int count, std::string& error)
{
    if (req.start + count > cli_max_end) {
        error = "START + COUNT " + std::to_string(req.start) + " + " + std::to_string(count) +
                " goes past byte " + std::to_string(cli_max_end);
        return false;
    }
    return true;
}

bool parse_address(const std::vector<std::string>& pos, cli_request& req, std::string& error)
{
    if (pos[0] == "DB") req.block_type = 'D';
    else if (pos[0] == "DX") req.block_type = 'X';
    else return refuse(error, "bad block type '" + pos[0] + "' (DB or DX)");
    long v = 0;
    if (!parse_number(pos[1], 0, 65535, v))
        return refuse(error, "bad " + pos[0] + " number '" + pos[1] + "' (0..65535)");
    req.db = static_cast<unsigned>(v);
    if (!parse_number(pos[2], 0, cli_max_end - 2, v))
        return refuse(error, "bad START '" + pos[2] + "' (byte 0..65533)");
    req.start = static_cast<int>(v);
    return true;
}

bool parse_positionals(const std::vector<std::string>& pos, cli_request& req, std::string& error)
{
    const std::string verb = verb_name(req.verb);
    if (req.verb == cli_verb::info) {
        if (!pos.empty()) return refuse(error, "info takes no arguments, got '" + pos[0] + "'");
        return true;
    }
    size_t needed = req.verb == cli_verb::write ? 3 : 4;
    if (pos.size() < needed)
        return refuse(error, verb + " needs " +
                       (req.verb == cli_verb::write ? "DB|DX N START [VALUE...]" : "DB|DX N START COUNT"));
    if (!parse_address(pos, req, error)) return false;
    if (req.verb == cli_verb::write) {
        std::string values;
        for (size_t i = 3; i < pos.size(); ++i) values += pos[i] + " ";
        req.data_from_stdin = pos.size() == 3;
        return req.data_from_stdin || finish_write_data(req, values, error);
    }
    if (pos.size() > needed) return refuse(error, verb + ": unexpected argument '" + pos[needed] + "'");
    long v = 0;
    if (!parse_number(pos[3], 1, cli_max_count, v))
        return refuse(error, "bad COUNT '" + pos[3] + "' (1..65534 bytes)");
    req.count = static_cast<int>(v);
    return check_range(req, req.count, error);
}

}  // namespace

bool finish_write_data(cli_request& req, const std::string& values_text, std::string& error)
{
    req.data.clear();
    for (const auto& t : split_values(values_text)) {
        if (!append_value(t, req.value_bytes, req.data, error)) return false;
        if (static_cast<int>(req.data.size()) > cli_max_count)
            return refuse(error, "more than 65534 bytes to write");
    }
    if (req.data.empty()) return refuse(error, "write: no values given");
    return check_range(req, static_cast<int>(req.data.size()), error);
}

parse_outcome parse_command_line(int argc, char** argv, cli_request& req, std::string& error)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (a == "--help" || a == "-h") return parse_outcome::help;
    if (args.size() < 2) {
        error = args.empty() ? "no rc-file and verb given" : "no verb given (fetch, write, poll, info)";
        return parse_outcome::bad;
    }
    req.rc_file = args[0];
    if (!verb_of(args[1], req.verb)) {
        error = "unknown verb '" + args[1] + "' (fetch, write, poll, info)";
        return parse_outcome::bad;
    }
    // Options are the tokens that start with "--"; "-5" is a value.
    std::vector<std::string> positionals;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.compare(0, 2, "--") != 0) {
            positionals.push_back(a);
            continue;
        }
        const option_spec* o = find_option(a);
        if (!o) return refuse_line(error, "unknown option '" + a + "'");
        if (!(o->verbs & bit(req.verb)))
            return refuse_line(error, "option " + a + " does not belong to " + verb_name(req.verb));
        std::string value;
        if (o->takes_value) {
            if (i + 1 >= args.size()) return refuse_line(error, "option " + a + " needs a value");
            value = args[++i];
        }
        if (!apply_option(*o, value, req, error)) return parse_outcome::bad;
    }
    if (!parse_positionals(positionals, req, error)) return parse_outcome::bad;
    if (req.format == cli_format::words && req.count % 2 != 0)
        return refuse_line(error, "--words needs an even COUNT");
    return parse_outcome::run;
}
