/*
 * Turns the argument vector into a cli_request in stages; the first fault found ends the work with
 * its reason in the cli_failure. A look-ahead settles help, version and the JSON form of errors,
 * then one getopt_long scan only collects words and options. Which options are allowed depends on
 * the verb, so they wait in a list until the second word has named it, and are then checked and
 * applied in the order given. The verb's own parse comes last and sees a request with the options
 * already in it.
 */
#include "cli_args.h"

#include <getopt.h>

#include <cstring>
#include <utility>
#include <vector>

#include "cli_options.h"
#include "cli_verb.h"

namespace {

// A value such as -1 or -0x10 is a negative number, not an option: each
// digit is a short option whose optional argument is the rest of the word,
// and the word is put back together as an argument.
const char short_options[] = "-:h0::1::2::3::4::5::6::7::8::9::";

// The word up to its first '=', so --timeout=3 gives --timeout; a null pointer gives an empty
// string.
std::string option_word(const char* arg)
{
    std::string s = arg ? arg : "";
    size_t eq = s.find('=');
    return eq == std::string::npos ? s : s.substr(0, eq);
}

// The option a word names as getopt_long takes it (--vers for --version),
// or null.
const option_spec* named_option(const char* arg)
{
    // A word with '=' is passed over: the options looked for here take no value, so --json=1 is
    // left for the scan to refuse.
    if (std::strncmp(arg, "--", 2) != 0 || std::strchr(arg, '=')) return nullptr;
    const auto named = long_options_named(arg + 2);
    return named.size() == 1 ? named[0] : nullptr;
}

// --help, --version and --json are looked for before the line is checked:
// the first two win over any fault, the last makes even a bad line's error
// JSON.
void look_ahead(int argc, char** argv, bool& help, bool& version, bool& json)
{
    for (int i = 1; i < argc; ++i) {
        // After -- a word such as --json is a plain argument.
        if (std::strcmp(argv[i], "--") == 0) break;
        const option_spec* o = named_option(argv[i]);
        help = help || std::strcmp(argv[i], "-h") == 0 || (o && o->bit == opt_help);
        version = version || (o && o->bit == opt_version);
        json = json || (o && o->bit == opt_json);
    }
}

// Why getopt_long refused a long option word.
std::string bad_long_option(const char* arg)
{
    const std::string word = option_word(arg);
    const auto named = long_options_named(word.size() > 2 ? word.substr(2) : "");
    // A single match that takes no value was refused because one was attached: --json=1 gives
    // "option --json takes no value".
    if (named.size() == 1 && !named[0]->takes_value)
        return std::string("option --") + named[0]->name + " takes no value";
    if (named.size() > 1) {
        std::string s = "ambiguous option '" + word + "' (";
        for (size_t i = 0; i < named.size(); ++i) s += (i ? ", --" : "--") + std::string(named[i]->name);
        return s + ")";
    }
    return "unknown option '" + word + "'";
}

}  // namespace

std::string cli_usage()
{
    std::string s = "usage: qxcli RC VERB ARGUMENT... [OPTION...]\n" + verbs_usage();
    s += "options of every verb: --timeout S (1..3600, default 5), --lang en|de\n"
         "also: qxcli --help, qxcli --version; -- ends the options\n"
         "START and COUNT are byte addresses and byte counts.\n"
         "fetch and poll print hex bytes by default; --words 16-bit words, --json JSON.\n"
         "write takes VALUEs as 16-bit words by default (decimal or 0x, high byte first),\n"
         "--bytes as bytes. With no VALUE it reads standard input, where by default it\n"
         "takes what fetch prints, in any of its forms (told by their shape), so that\n"
         "fetch | write copies the bytes. --hex, --words, --bytes or --json name the form.\n"
         "ADDRESS: S7 DB10.DBX4.3, DB10.DBW4:INT, DB10:40:STRING[16], DB10:20:REAL[8];\n"
         "S5 DB10.DW4:KF, DB10.D4.15, DX3.DD2:KG (man qx_tags). Several tags are read in\n"
         "the fewest jobs. A BOOL, an S5 bit and a byte of a word on S5 links are written\n"
         "as one fetch and one write of their byte or word: another writer's change to\n"
         "that byte or word in that instant is lost.\n";
    return s;
}

parse_outcome parse_command_line(int argc, char** argv, cli_request& req, cli_failure& f)
{
    bool help = false, version = false;
    look_ahead(argc, argv, help, version, req.json_errors);
    if (help) return parse_outcome::help;
    if (version) return parse_outcome::version;

    std::vector<std::string> words;
    std::vector<std::pair<const option_spec*, std::string>> given;
    optind = 0;  // a full new scan, also when called again
    opterr = 0;
    const struct option* longs = long_options();
    int c;
    // The leading '-' of short_options hands plain words back in their place as code 1, and the
    // ':' after it makes a missing value return ':' instead of '?'.
    while ((c = getopt_long(argc, argv, short_options, longs, nullptr)) != -1) {
        if (c == 1) {
            words.emplace_back(optarg);
        } else if (c >= '0' && c <= '9') {
            // -10 arrives as option 1 with optarg "0", and -1 with a null optarg; both become the
            // word that was typed.
            words.push_back(std::string("-") + static_cast<char>(c) + (optarg ? optarg : ""));
        } else if (c == ':') {
            const option_spec* o = option_of(optopt);
            std::string name = o ? std::string("--") + o->name : option_word(argv[optind - 1]);
            return refuse(f, "option " + name + " needs a value"), parse_outcome::bad;
        } else if (c == '?') {
            // optopt is 0 for an unknown long option and holds a long option's own code when that
            // was given an unwanted value, so only a code below 256 is shown as a character.
            if (optopt && optopt < 256)
                return refuse(f, std::string("unknown option '-") + static_cast<char>(optopt) + "'"), parse_outcome::bad;
            return refuse(f, bad_long_option(argv[optind - 1])), parse_outcome::bad;
        } else if (const option_spec* o = option_of(c)) {
            given.emplace_back(o, optarg ? optarg : "");
        }
    }
    // The scan has already collected the plain words before --, so only those after it are left
    // here.
    for (; optind < argc; ++optind) words.emplace_back(argv[optind]);

    if (words.size() < 2) {
        refuse(f, words.empty() ? "no rc-file and verb given" : "no verb given (" + verb_names() + ")");
        return parse_outcome::bad;
    }
    req.rc_file = words[0];
    // The size check above guarantees the two words skipped here.
    std::vector<std::string> args(words.begin() + 2, words.end());
    req.verb = find_verb(words[1], args);
    if (!req.verb) {
        refuse(f, "unknown verb '" + words[1] + "' (" + verb_names() + ")");
        return parse_outcome::bad;
    }
    for (const auto& [o, value] : given) {
        if (!((req.verb->options | common_options) & o->bit)) {
            refuse(f, std::string("option --") + o->name + " does not belong to " + req.verb->name);
            return parse_outcome::bad;
        }
        if (!apply_option(*o, value, req, f)) return parse_outcome::bad;
    }
    return req.verb->parse(args, req, f) ? parse_outcome::run : parse_outcome::bad;
}
