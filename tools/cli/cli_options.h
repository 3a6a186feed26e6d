// The long options of qxcli: one table gives getopt_long its list, the
// verbs their bits, and the usage and the completion their names.
#pragma once

#include <getopt.h>

#include <string>
#include <vector>

#include "cli_failure.h"
#include "cli_request.h"

enum cli_option : unsigned {
    opt_cpu = 1u << 0,
    opt_hex = 1u << 1,
    opt_words = 1u << 2,
    opt_json = 1u << 3,
    opt_bytes = 1u << 4,
    opt_every = 1u << 5,
    opt_count = 1u << 6,
    opt_timeout = 1u << 7,
    opt_lang = 1u << 8,
    opt_help = 1u << 9,
    opt_version = 1u << 10,
    opt_tags = 1u << 11,
};

// What every verb takes.
inline constexpr unsigned common_options = opt_timeout | opt_lang;

struct option_spec {
    cli_option bit;
    const char* name;  // without "--"
    bool takes_value;
};

// The table entry of a getopt_long result (its val), or null.
const option_spec* option_of(int val);
// The options a long name (without "--") stands for as getopt_long reads
// it: the one of that name, else every one it begins (one: taken; more:
// ambiguous).
std::vector<const option_spec*> long_options_named(const std::string& name);
// getopt_long's table, ending in a zero entry.
const struct option* long_options();
// Applies one given option to req; false with the reason in f.
bool apply_option(const option_spec& o, const std::string& value, cli_request& req, cli_failure& f);
// "--cpu --hex ...": the options of a verb, for the completion.
std::string options_of(unsigned bits);
