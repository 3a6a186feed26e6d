/*
 * Runs the read and write verbs on typed tags, from the raw command line to the exit status.
 * run_tag_verbs decides whether the line is its own, parse collects options and items, and resolve
 * turns each item into a tag and checks its value, all before the server is attached, so a
 * mistyped item costs no job. Then run_read or run_write works through a tag session and reports
 * each failed item on stderr. Items, tags and values are parallel lists: index i means the same
 * item in all three.
 */
#include "cli_tag_verbs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli_args.h"
#include "cli_exit.h"
#include "cli_session.h"
#include "qx_tags.h"

const char* const cli_tag_usage =
    "       qxcli RC read ADDRESS|NAME... [--cpu N] [--json] [--tags FILE]\n"
    "       qxcli RC write ADDRESS|NAME=VALUE... [--cpu N] [--tags FILE]\n"
    "ADDRESS: S7 DB10.DBX4.3, DB10.DBW4:INT, DB10:40:STRING[16], DB10:20:REAL[8];\n"
    "S5 DB10.DW4:KF, DB10.D4.15, DX3.DD2:KG (man qx_tags). Several tags are read in\n"
    "the fewest jobs. A BOOL, an S5 bit and a byte of a word on S5 links are written\n"
    "as one fetch and one write of their byte or word: another writer's change to\n"
    "that byte or word in that instant is lost.\n";

namespace {

struct tag_request {
    cli_request base;  // rc-file, timeout, language
    bool write = false;
    bool json = false;
    std::string tags_file;
    std::vector<std::string> items;  // addresses or names (write: NAME=VALUE)
};

void json_key(const std::string& s, std::string& out)
{
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else out += static_cast<char>(c);
    }
    out += '"';
}

// An argument that starts with '-' is an option even if it holds a '='.
bool is_assignment(const char* arg) { return arg[0] != '-' && std::strchr(arg, '=') != nullptr; }

int usage_error(const std::string& why)
{
    std::fprintf(stderr, "qxcli: %s (qxcli --help shows the usage)\n", why.c_str());
    return exit_usage;
}

// The whole text must be a number: the *text test refuses an empty one and the *end test a tail as
// in "8x". A number too big for long comes back from strtol as its limit, which lies outside the
// ranges used here.
bool number_option(const std::string& name, const char* text, long lo, long hi, long& out, std::string& error)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi) {
        error = name + " takes a number " + std::to_string(lo) + ".." + std::to_string(hi) + ", not \"" + text + "\"";
        return false;
    }
    out = v;
    return true;
}

// Needs argc of at least 3, which run_tag_verbs has checked. Options and items may be mixed,
// because items are only resolved after the whole line is read; a --cpu after an address still
// counts for it.
bool parse(int argc, char** argv, tag_request& req, std::string& error)
{
    req.base.rc_file = argv[1];
    req.base.verb = cli_verb::fetch;
    req.write = std::strcmp(argv[2], "write") == 0;
    long cpu = 0;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        long v = 0;
        // With write, --json does not match here and ends up as an unknown option below.
        if (a == "--json" && !req.write) {
            req.json = true;
        } else if (a == "--cpu" || a == "--timeout" || a == "--tags" || a == "--lang") {
            if (!has_value) return error = a + " needs a value", false;
            // Takes the next argument as the value whatever it looks like, even if it starts with
            // '-'.
            const char* val = argv[++i];
            if (a == "--cpu") {
                if (!number_option(a, val, 0, 15, cpu, error)) return false;
            } else if (a == "--timeout") {
                if (!number_option(a, val, 1, 3600, v, error)) return false;
                req.base.timeout_s = static_cast<int>(v);
            } else if (a == "--tags") {
                req.tags_file = val;
            } else if (std::strcmp(val, "de") == 0 || std::strcmp(val, "en") == 0) {
                req.base.lang = val[0] == 'd' ? cli_lang::de : cli_lang::en;
            } else {
                return error = "--lang takes en or de", false;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return error = "unknown option " + a + " for " + (req.write ? "write" : "read"), false;
        } else {
            if (req.write && a.find('=') == std::string::npos) return error = "write takes ADDRESS=VALUE, not " + a, false;
            req.items.push_back(a);
        }
    }
    req.base.cpu = static_cast<unsigned>(cpu);
    if (req.items.empty()) return error = req.write ? "write needs ADDRESS=VALUE" : "read needs an ADDRESS", false;
    return true;
}

// Each item's tag: a name of the tag file, else an address on --cpu.
bool resolve(const tag_request& req, const qx_tag_list* list, std::vector<qx_tag>& tags,
             std::vector<std::string>& values, std::string& error)
{
    // Stops at the first bad item with its reason in error; tags and values may then be partly
    // filled.
    for (const auto& item : req.items) {
        std::string key = item, value;
        if (req.write) {
            // Splits at the first '=', so NAME=a=b writes the text "a=b". parse has made sure that
            // there is one.
            size_t eq = item.find('=');
            key = item.substr(0, eq);
            value = item.substr(eq + 1);
        }
        // A name in the tag file goes before an address of the same spelling.
        long at = list ? qx_tag_list_find(list, key.c_str()) : -1;
        qx_tag t{};
        if (at >= 0) {
            // Copies the entry, because the caller frees the list before the tags are used.
            t = qx_tag_list_tags(list)[at];
        } else {
            char msg[QX_TAGS_MESSAGE_SIZE];
            // Catches the fetch syntax typed after read, as in "read DB 10 0 4", and points to the
            // right verb.
            if (key == "DB" || key == "DX" || key == "db" || key == "dx") {
                error = std::string(req.write ? "write" : "read") +
                        " takes tag addresses such as DB10.DBW4:INT; fetch DB|DX N START COUNT reads bytes";
                return false;
            }
            if (qx_tag_parse(key.c_str(), static_cast<int>(req.base.cpu), &t, msg, sizeof msg) != 0) {
                // Without '.' or ':' the key looks like a name rather than an address, so with a
                // tag file loaded the message says the name is missing there instead of giving the
                // parser's complaint.
                error = list && key.find_first_of(".:") == std::string::npos
                            ? "\"" + key + "\" is no tag of " + req.tags_file
                            : msg;
                return false;
            }
        }
        // A trial run only: the parsed value is freed and run_write hands over the text again. It
        // makes a bad value in the last item stop the command before the first one is written.
        if (req.write) {
            qx_tag_value v{};
            char msg[QX_TAGS_MESSAGE_SIZE];
            if (qx_tag_value_parse(&t, value.c_str(), &v, msg, sizeof msg) != 0) return error = msg, false;
            qx_tag_value_free(&v);
        }
        tags.push_back(t);
        // For a read this adds an empty string, which keeps the lists the same length.
        values.push_back(value);
    }
    return true;
}

// Reads all tags in one call, which lets the library join them into few jobs, then walks the
// results in the order of the items. A failed tag does not keep the others from being printed.
int run_read(qx_tags_session* s, const tag_request& req, const std::vector<qx_tag>& tags)
{
    std::vector<qx_tag_result> res(tags.size());
    qx_tags_read_many(s, tags.data(), tags.size(), res.data());
    int status = exit_ok;
    std::string out = req.json ? "{" : "";
    for (size_t i = 0; i < tags.size(); ++i) {
        const qx_tag_result& r = res[i];
        std::string name = req.items[i];
        if (r.code != 0) {
            std::fprintf(stderr, "qxcli: read %s: %s\n", name.c_str(), r.message);
            int st = exit_for_job_result(r.code);
            // The first failure sets the exit status, and only exit_no_server may replace it
            // later.
            if (status == exit_ok || st == exit_no_server) status = st;
        }
        std::vector<char> buf(70000);
        if (r.code == 0) qx_tag_format(&tags[i], &r.value, req.json ? 1 : 0, buf.data(), buf.size());
        if (req.json) {
            std::string key;
            json_key(name, key);
            // A failed tag appears as null, so the object has a key for each item.
            out += (i ? ", " : "") + key + ": " + (r.code == 0 ? buf.data() : "null");
        } else if (r.code == 0) {
            // A single tag prints its bare value; with several, each line starts with the item as
            // typed.
            out += (tags.size() > 1 ? name + " " : "") + buf.data() + "\n";
        }
    }
    if (req.json) out += "}\n";
    std::fputs(out.c_str(), stdout);
    // Comes last because messages and values are taken from res up to here.
    qx_tag_results_free(res.data(), res.size());
    return status;
}

// Writes one tag after another in command-line order. A failure does not stop the later items, and
// what was written before it stays written.
int run_write(qx_tags_session* s, const tag_request& req, const std::vector<qx_tag>& tags,
              const std::vector<std::string>& values)
{
    int status = exit_ok;
    for (size_t i = 0; i < tags.size(); ++i) {
        qx_tag_result r{};
        if (qx_tags_write_text(s, &tags[i], values[i].c_str(), &r) != 0) {
            std::fprintf(stderr, "qxcli: write %s: %s\n", req.items[i].c_str(), r.message);
            int st = exit_for_job_result(r.code);
            if (status == exit_ok || st == exit_no_server) status = st;
        }
    }
    return status;
}

}  // namespace

// On false, status is untouched and nothing has been printed, so the caller can treat the line as
// another verb.
bool run_tag_verbs(int argc, char** argv, int& status)
{
    if (argc < 3) return false;
    bool read = std::strcmp(argv[2], "read") == 0;
    bool write = std::strcmp(argv[2], "write") == 0;
    if (!read && !write) return false;
    if (write) {
        // "write DB 10 0 ..." stays the byte-range write.
        bool assignment = false;
        for (int i = 3; i < argc; ++i) assignment = assignment || is_assignment(argv[i]);
        // One NAME=VALUE is enough to claim the line: "write DB 10 0 5" is left to the other
        // write, while "write DB10.DBW4:INT=5" is handled here. parse then refuses items without
        // '='.
        if (!assignment) return false;
    }
    tag_request req;
    std::string error;
    if (!parse(argc, argv, req, error)) return status = usage_error(error), true;
    qx_tag_list* list = nullptr;
    if (!req.tags_file.empty()) {
        char msg[QX_TAGS_MESSAGE_SIZE];
        list = qx_tags_load(req.tags_file.c_str(), nullptr, 0, msg, sizeof msg);
        if (!list) {
            std::fprintf(stderr, "qxcli: %s\n", msg);
            return status = exit_usage, true;
        }
    }
    std::vector<qx_tag> tags;
    std::vector<std::string> values;
    bool ok = resolve(req, list, tags, values, error);
    // Freed before ok is looked at, so that both outcomes release it; freeing the null of a run
    // without --tags goes the same way.
    qx_tag_list_free(list);
    if (!ok) {
        std::fprintf(stderr, "qxcli: %s\n", error.c_str());
        return status = exit_usage, true;
    }
    status = cli_attach(req.base, error);
    if (status != exit_ok) {
        std::fprintf(stderr, "qxcli: %s\n", error.c_str());
        return true;
    }
    int code = 0;
    char msg[QX_TAGS_MESSAGE_SIZE];
    // Builds the session on server number 0, which is already attached; from here on each way out
    // has to detach.
    qx_tags_session* s = qx_tags_use(0, &code, msg, sizeof msg);
    if (!s) {
        std::fprintf(stderr, "qxcli: %s\n", msg);
        cli_detach();
        return status = exit_usage, true;
    }
    qx_tags_set_option(s, QX_TAGS_OPT_TIMEOUT, req.base.timeout_s);
    qx_tags_set_option(s, QX_TAGS_OPT_LANG, req.base.lang == cli_lang::de ? 1 : 0);
    status = write ? run_write(s, req, tags, values) : run_read(s, req, tags);
    // The session uses the attached server, so it is closed before the detach.
    qx_tags_close(s);
    cli_detach();
    return true;
}
