/*
 * Turns the text of one tag file into bridge_tag entries. The typed tags' loader parses the text,
 * then each tag has to pass the name check, the check of the bridge's columns and the check for a
 * name already taken. A tag that fails leaves one error line and is skipped while the others go
 * on; a failed load returns the loader's message alone.
 */
#include "tag_file.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

namespace {

const char* const bridge_columns[] = {"interval", "deadband", "max_interval", "writable"};

// out is written only on success. errno catches a number too big for long, *end trailing
// characters as in "10x".
bool whole(const std::string& s, long lo, long hi, long& out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

// A name is one or more topic levels that cannot meet the bridge's own topics.
bool good_name(const std::string& n, std::string& why)
{
    for (char ch : n)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '.' || ch == '/'))
            return why = "name may hold letters, digits, _ - . and /", false;
    if (n.empty() || n.front() == '/' || n.back() == '/' || n.find("//") != std::string::npos)
        return why = "name has an empty topic level", false;
    // Only the last level is held against set and result, only the first against status and link:
    // "line1/set" is refused, "set/line1" passes.
    size_t last = n.rfind('/');
    std::string tail = last == std::string::npos ? n : n.substr(last + 1);
    std::string head = n.substr(0, n.find('/'));
    if (tail == "set" || tail == "result" || head == "status" || head == "link")
        return why = "name meets the bridge's own topics (status, link, set, result)", false;
    return true;
}

// The bridge's columns of one tag; "" when they are good.
std::string read_columns(const qx_tag_list* list, size_t i, bridge_tag& t)
{
    long v = 0;
    // An empty column leaves the default of bridge_tag in place, here 1000 ms.
    std::string s = qx_tag_list_extra(list, i, "interval");
    if (!s.empty()) {
        if (!whole(s, 10, 3600000, v)) return "interval \"" + s + "\" is not 10..3600000 ms";
        t.interval_ms = static_cast<int>(v);
    }
    s = qx_tag_list_extra(list, i, "deadband");
    if (!s.empty()) {
        // "5%" becomes 5 with the percent flag set. A lone "%" leaves an empty number, which needs
        // its own test because strtod then stops at the terminator and *e is 0.
        std::string number = s;
        t.deadband_percent = number.back() == '%';
        if (t.deadband_percent) number.pop_back();
        char* e = nullptr;
        t.deadband = std::strtod(number.c_str(), &e);
        if (number.empty() || *e || !std::isfinite(t.deadband) || t.deadband < 0)
            return "deadband \"" + s + "\" is not a number >= 0 (or N%)";
    }
    s = qx_tag_list_extra(list, i, "max_interval");
    if (!s.empty()) {
        if (!whole(s, 0, 86400, v)) return "max_interval \"" + s + "\" is not 0..86400 s";
        t.max_interval_s = static_cast<int>(v);
    }
    s = qx_tag_list_extra(list, i, "writable");
    if (s == "yes")
        t.writable = true;
    else if (!s.empty() && s != "no")
        return "writable \"" + s + "\" is not yes or no";
    return "";
}

}  // namespace

std::vector<std::string> read_tag_file(const std::string& text, const std::string& file_name,
                                       int server, std::vector<bridge_tag>& tags)
{
    std::vector<std::string> errors;
    char message[QX_TAGS_MESSAGE_SIZE] = {};
    std::unique_ptr<qx_tag_list, void (*)(qx_tag_list*)> list(
        qx_tags_load_text(text.data(), text.size(), file_name.c_str(), bridge_columns,
                          std::size(bridge_columns), message, sizeof message),
        qx_tag_list_free);
    if (!list) {
        errors.push_back(message);
        return errors;
    }
    // Starts with the names from earlier calls, so a clash between files is found. A tag refused
    // below does not enter the set and so does not block its name.
    std::set<std::string> names;
    for (const auto& t : tags) names.insert(t.name);
    const qx_tag* all = qx_tag_list_tags(list.get());
    for (size_t i = 0; i < qx_tag_list_count(list.get()); ++i) {
        bridge_tag t;
        t.server = server;
        t.tag = all[i];
        t.name = all[i].name;
        std::string why;
        // why gets its text from whichever check fails first; read_columns runs only for a good
        // name.
        if (!good_name(t.name, why) || !(why = read_columns(list.get(), i, t)).empty()) {
            errors.push_back(file_name + ": tag \"" + t.name + "\": " + why);
            continue;
        }
        if (!names.insert(t.name).second) {
            errors.push_back(file_name + ": tag \"" + t.name + "\" named in two tag files");
            continue;
        }
        tags.push_back(t);
    }
    return errors;
}
