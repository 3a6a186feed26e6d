// write ADDRESS|NAME=VALUE...: typed tags, each value checked before the
// first is written. Its entry comes before the byte write's, which takes
// the write lines without an '='.
#include <string>
#include <vector>

#include "cli_exit.h"
#include "cli_options.h"
#include "cli_verb.h"
#include "verb_tags.h"

namespace {

// One '=' anywhere claims the line. A mixed line such as A=1 7 therefore comes here, and parse
// names the 7 as wrong, instead of the byte write refusing it with a less fitting message.
bool takes(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a.find('=') != std::string::npos) return true;
    return false;
}

bool parse(const std::vector<std::string>& args, cli_request& req, cli_failure& f)
{
    for (const auto& a : args)
        if (a.find('=') == std::string::npos) return refuse(f, "write takes ADDRESS=VALUE, not " + a);
    req.tag_items = args;
    // The true makes resolve_tags split each item and check its value, so a bad last value stops
    // the line before any tag is written.
    return resolve_tags(req, true, f);
}

int run(const cli_request& req, unsigned char, FILE*, cli_failure& f)
{
    qx_tags_session* s = open_tag_session(req, f);
    if (!s) return exit_usage;
    int status = exit_ok;
    bool have_failure = false;
    for (size_t i = 0; i < req.tags.size(); ++i) {
        qx_tag_result r{};
        // Tags are written one at a time in argument order. A failure is noted and the loop goes
        // on, so tags written before or after it keep their new values.
        if (qx_tags_write_text(s, &req.tags[i], req.tag_values[i].c_str(), &r) != 0) {
            cli_failure one;
            tag_failed(one, "write " + req.tag_items[i], r);
            note_tag_failure(req, f, have_failure, one, status, r.code);
        }
    }
    qx_tags_close(s);
    // The last failure is still in f, unprinted, for the caller to report.
    return status;
}

}  // namespace

extern const cli_verb verb_write_tags = {
    .name = "write",
    .usage = "       qxcli RC write ADDRESS|NAME=VALUE... [--cpu N] [--tags FILE]\n",
    .options = opt_cpu | opt_tags,
    .takes = takes,
    .parse = parse,
    .needs_handle = false,
    .run = run,
};
