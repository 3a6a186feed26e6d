/*
 * Turns long options into fields of a cli_request by way of one table, specs. long_options builds
 * getopt_long's list from it, option_of leads a returned val back to its entry, and apply_option
 * checks the value text and stores it, or refuses with a reason in f. The same table resolves
 * shortened names and lists a verb's options from its bits.
 */
#include "cli_options.h"

#include "cli_values.h"

namespace {

// getopt_long hands back val = first_val + index in this table.
constexpr int first_val = 256;

const option_spec specs[] = {
    {opt_cpu, "cpu", true},
    {opt_hex, "hex", false},
    {opt_words, "words", false},
    {opt_json, "json", false},
    {opt_bytes, "bytes", false},
    {opt_every, "every", true},
    {opt_count, "count", true},
    {opt_timeout, "timeout", true},
    {opt_lang, "lang", true},
    {opt_tags, "tags", true},
    {opt_help, "help", false},
    {opt_version, "version", false},
};
constexpr int spec_count = sizeof specs / sizeof specs[0];

// One entry longer than specs, for the zero entry that ends the list. It is static, so the pointer
// long_options returns stays valid.
struct option table[spec_count + 1];

// The same form given twice is accepted; --hex after --json is refused.
bool set_format(cli_request& req, cli_format format, cli_failure& f)
{
    if (req.format_given && req.format != format) return refuse(f, "choose one of --hex, --words and --json");
    req.format = format;
    req.format_given = true;
    return true;
}

}  // namespace

const option_spec* option_of(int val)
{
    int i = val - first_val;
    // A val below first_val, such as getopt_long's '?' (63), gives a negative index and so null;
    // 257 gives index 1, --hex.
    return i >= 0 && i < spec_count ? &specs[i] : nullptr;
}

std::vector<const option_spec*> long_options_named(const std::string& name)
{
    std::vector<const option_spec*> begun;
    for (const auto& o : specs) {
        // An exact name drops whatever longer names were collected before it.
        if (name == o.name) return {&o};
        // "t" collects both timeout and tags, "ti" only timeout. An empty name is kept out because
        // it would begin every option.
        if (!name.empty() && std::string(o.name).rfind(name, 0) == 0) begun.push_back(&o);
    }
    return begun;
}

const struct option* long_options()
{
    for (int i = 0; i < spec_count; ++i)
        table[i] = {specs[i].name, specs[i].takes_value ? required_argument : no_argument, nullptr,
                    first_val + i};
    table[spec_count] = {nullptr, 0, nullptr, 0};
    return table;
}

bool apply_option(const option_spec& o, const std::string& value, cli_request& req, cli_failure& f)
{
    long v = 0;
    switch (o.bit) {
    case opt_cpu:
        if (!parse_number(value, 0, 15, v)) return refuse(f, "bad CPU number '" + value + "' (0..15)");
        req.cpu = static_cast<unsigned>(v);
        return true;
    case opt_hex: return set_format(req, cli_format::hex, f);
    case opt_words: return set_format(req, cli_format::words, f);
    case opt_json: return set_format(req, cli_format::json, f);
    case opt_bytes: req.value_bytes = true; return true;
    case opt_every:
        if (!parse_number(value, 100, 2000000, v))
            return refuse(f, "bad poll period '" + value + "' (100..2000000 ms)");
        req.every_ms = static_cast<int>(v);
        return true;
    case opt_count:
        if (!parse_number(value, 1, 1000000000, v))
            return refuse(f, "bad poll count '" + value + "' (1..1000000000)");
        req.poll_count = v;
        return true;
    case opt_timeout:
        if (!parse_number(value, 1, 3600, v)) return refuse(f, "bad time-out '" + value + "' (1..3600 s)");
        req.timeout_s = static_cast<int>(v);
        return true;
    case opt_lang:
        if (value == "en") req.lang = cli_lang::en;
        else if (value == "de") req.lang = cli_lang::de;
        else return refuse(f, "bad language '" + value + "' (en or de)");
        return true;
    case opt_tags: req.tags_file = value; return true;
    case opt_help:
    // These two leave req as it is; the caller has to act on them.
    case opt_version: return true;
    }
    return true;
}

std::string options_of(unsigned bits)
{
    std::string s;
    // The order is that of specs, not of the bits: opt_cpu | opt_hex gives "--cpu --hex".
    for (const auto& o : specs)
        if (bits & o.bit) s += (s.empty() ? "--" : " --") + std::string(o.name);
    return s;
}
