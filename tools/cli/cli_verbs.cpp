#include "cli_verb.h"

extern const cli_verb verb_fetch;
extern const cli_verb verb_read;
extern const cli_verb verb_write_tags;
extern const cli_verb verb_write;
extern const cli_verb verb_poll;
extern const cli_verb verb_info;

namespace {

// An entry whose takes() picks some lines of a name (a write of tags, told
// by its '=') comes before the entry that takes the others.
const cli_verb* const verbs[] = {&verb_fetch, &verb_read, &verb_write_tags, &verb_write, &verb_poll,
                                 &verb_info};

// Each name once, in the table's order (a name may have several entries).
std::vector<std::string> names()
{
    std::vector<std::string> n;
    for (const cli_verb* v : verbs) {
        bool seen = false;
        for (const auto& m : n) seen = seen || m == v->name;
        if (!seen) n.push_back(v->name);
    }
    return n;
}

}  // namespace

volatile std::sig_atomic_t cli_stop_requested = 0;

const cli_verb* find_verb(const std::string& name, const std::vector<std::string>& args)
{
    for (const cli_verb* v : verbs)
        if (name == v->name && (!v->takes || v->takes(args))) return v;
    return nullptr;
}

std::string verb_names()
{
    std::string s;
    for (const auto& n : names()) s += (s.empty() ? "" : ", ") + n;
    return s;
}

std::string verbs_usage()
{
    std::string s;
    for (const cli_verb* v : verbs) s += v->usage;
    return s;
}

std::string verb_list()
{
    std::string s;
    for (const auto& n : names()) s += n + "\n";
    return s;
}
