/*
 * Serves the typed-tag verbs in two stages. Before anything is attached, resolve_tags turns the
 * arguments into tags and refuses the whole line at the first bad one. At run time
 * open_tag_session supplies the session, and each tag that fails goes through tag_failed and then
 * note_tag_failure, which keep one pending failure and one exit status for the verb to return.
 */
#include "verb_tags.h"

#include <cstdio>

#include "cli_exit.h"
#include "cli_output.h"
#include "cli_verb.h"

namespace {

bool is_block_word(const std::string& k) { return k == "DB" || k == "DX" || k == "db" || k == "dx"; }

}  // namespace

bool resolve_tags(cli_request& req, bool write, cli_failure& f)
{
    const char* verb = write ? "write" : "read";
    qx_tag_list* list = nullptr;
    if (!req.tags_file.empty()) {
        char msg[QX_TAGS_MESSAGE_SIZE];
        list = qx_tags_load(req.tags_file.c_str(), nullptr, 0, msg, sizeof msg);
        if (!list) return refuse(f, msg);
    }
    bool ok = true;
    for (const auto& item : req.tag_items) {
        std::string key = item, value;
        if (write) {
            // Split at the first '=', so a value may itself contain one: NAME=a=b gives the value
            // a=b. The write verb has already refused items without '='.
            size_t eq = item.find('=');
            key = item.substr(0, eq);
            value = item.substr(eq + 1);
        }
        // A name from the tags file wins over an address of the same spelling; -1 sends the key on
        // to the address parser.
        long at = list ? qx_tag_list_find(list, key.c_str()) : -1;
        qx_tag t{};
        char msg[QX_TAGS_MESSAGE_SIZE];
        if (at >= 0) {
            t = qx_tag_list_tags(list)[at];
        } else if (is_block_word(key)) {
            ok = refuse(f, std::string(verb) +
                               " takes tag addresses such as DB10.DBW4:INT; fetch DB|DX N START COUNT reads bytes");
            break;
        } else if (qx_tag_parse(key.c_str(), static_cast<int>(req.cpu), &t, msg, sizeof msg) != 0) {
            // With a tags file, a key without '.' or ':' is taken for a misspelt name and the file
            // is mentioned; otherwise the parser's own message is given.
            ok = refuse(f, list && key.find_first_of(".:") == std::string::npos
                               ? "\"" + key + "\" is no tag of " + req.tags_file
                               : std::string(msg));
            break;
        }
        if (write) {
            // Every value is checked before the first is written.
            qx_tag_value v{};
            if (qx_tag_value_parse(&t, value.c_str(), &v, msg, sizeof msg) != 0) {
                ok = refuse(f, msg);
                break;
            }
            // The parsed value served only as a check; the text is kept and goes to the write call
            // later.
            qx_tag_value_free(&v);
        }
        // Both lists grow together, for reads with an empty value, so their indexes match
        // tag_items.
        req.tags.push_back(t);
        req.tag_values.push_back(value);
    }
    // The refusals inside the loop use break rather than return so that the list is freed here.
    qx_tag_list_free(list);
    return ok;
}

qx_tags_session* open_tag_session(const cli_request& req, cli_failure& f)
{
    int code = 0;
    char msg[QX_TAGS_MESSAGE_SIZE];
    qx_tags_session* s = qx_tags_use(cli_server, &code, msg, sizeof msg);
    if (!s) {
        refuse(f, msg);
        return nullptr;
    }
    qx_tags_set_option(s, QX_TAGS_OPT_TIMEOUT, req.timeout_s);
    qx_tags_set_option(s, QX_TAGS_OPT_LANG, req.lang == cli_lang::de ? 1 : 0);
    return s;
}

void tag_failed(cli_failure& f, const std::string& what, const qx_tag_result& r)
{
    // Starts from an empty failure so that nothing of an earlier one remains.
    f = cli_failure{};
    f.message = what + ": " + r.message;
    f.has_code = true;
    f.code = r.code;
    // The message is "CODE TEXT"; the text alone is the code's text.
    std::string m = r.message;
    size_t sp = m.find(' ');
    f.text = sp == std::string::npos ? m : m.substr(sp + 1);
}

void note_tag_failure(const cli_request& req, cli_failure& f, bool& have, const cli_failure& next,
                      int& status, int code)
{
    // The pending failure is printed when the next one arrives: if A, B and C fail, A and B are
    // printed here and C stays in f.
    if (have) report_failure(req, f, stderr);
    f = next;
    have = true;
    int st = exit_for_job_result(code);
    // The first failure sets the status, and later only exit_no_server replaces it.
    if (status == exit_ok || st == exit_no_server) status = st;
}
