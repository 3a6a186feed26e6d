// read ADDRESS|NAME...: typed tags, as few jobs as the addresses allow;
// one value a line (with its name when several), or one JSON object.
#include <string>
#include <vector>

#include "cli_exit.h"
#include "cli_options.h"
#include "cli_verb.h"
#include "verb_tags.h"

namespace {

void json_key(const std::string& s, std::string& out)
{
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

bool parse(const std::vector<std::string>& args, cli_request& req, cli_failure& f)
{
    if (args.empty()) return refuse(f, "read needs an ADDRESS");
    req.tag_items = args;
    // The false means the items carry no values: each is a name or an address as a whole.
    return resolve_tags(req, false, f);
}

int run(const cli_request& req, unsigned char, FILE* out, cli_failure& f)
{
    qx_tags_session* s = open_tag_session(req, f);
    if (!s) return exit_usage;
    const bool json = req.format == cli_format::json;
    // res, req.tags and req.tag_items run in parallel: index i is the same tag in each.
    std::vector<qx_tag_result> res(req.tags.size());
    // Success is judged tag by tag from the result codes below, so one failed tag does not hide
    // the others.
    qx_tags_read_many(s, req.tags.data(), req.tags.size(), res.data());
    int status = exit_ok;
    bool have_failure = false;
    std::string text = json ? "{" : "";
    std::vector<char> buf(70000);
    for (size_t i = 0; i < req.tags.size(); ++i) {
        const qx_tag_result& r = res[i];
        const std::string& name = req.tag_items[i];
        if (r.code != 0) {
            cli_failure one;
            tag_failed(one, "read " + name, r);
            note_tag_failure(req, f, have_failure, one, status, r.code);
        } else {
            // buf is shared by all tags and filled only on success; the output below uses it only
            // when the code is 0, so a failed tag cannot show the value of the one before.
            qx_tag_format(&req.tags[i], &r.value, json ? 1 : 0, buf.data(), buf.size());
        }
        if (json) {
            std::string key;
            json_key(name, key);
            // A failed tag keeps its key with null, so the object has an entry for each argument;
            // the plain form leaves its line out.
            text += (i ? ", " : "") + key + ": " + (r.code == 0 ? buf.data() : "null");
        } else if (r.code == 0) {
            text += (req.tags.size() > 1 ? name + " " : "") + buf.data() + "\n";
        }
    }
    if (json) text += "}\n";
    // Values that were read are printed even when the status reports a failure.
    std::fputs(text.c_str(), out);
    // The results are released only after the last value has been formatted.
    qx_tag_results_free(res.data(), res.size());
    qx_tags_close(s);
    return status;
}

}  // namespace

extern const cli_verb verb_read = {
    .name = "read",
    .usage = "       qxcli RC read ADDRESS|NAME... [--cpu N] [--json] [--tags FILE]\n",
    .options = opt_cpu | opt_json | opt_tags,
    .takes = nullptr,
    .parse = parse,
    .needs_handle = false,  // the tag session opens its own
    .run = run,
};
