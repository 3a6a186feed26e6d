#include "tag_file.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

namespace {

enum column { c_name, c_cpu, c_address, c_interval, c_deadband, c_max_interval, c_writable,
              c_comment, c_count };
constexpr const char* column_names[c_count] = {"name",     "cpu",          "address",
                                               "interval", "deadband",     "max_interval",
                                               "writable", "comment"};

std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::vector<std::string> split_csv(const std::string& line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        out.push_back(trim(line.substr(start, comma - start)));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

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
    if (n.empty() || n.size() > 200) return why = "name empty or longer than 200", false;
    for (char ch : n)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '.' || ch == '/'))
            return why = "name may hold letters, digits, _ - . and /", false;
    if (n.front() == '/' || n.back() == '/' || n.find("//") != std::string::npos)
        return why = "name has an empty topic level", false;
    size_t last = n.rfind('/');
    std::string tail = last == std::string::npos ? n : n.substr(last + 1);
    std::string head = n.substr(0, n.find('/'));
    if (tail == "set" || tail == "result" || head == "status" || head == "link")
        return why = "name meets the bridge's own topics (status, link, set, result)", false;
    return true;
}

}  // namespace

std::vector<std::string> read_tag_file(const std::string& text, const std::string& file_name,
                                       int server, std::vector<bridge_tag>& tags)
{
    std::vector<std::string> errors;
    std::set<std::string> names;
    for (const auto& t : tags) names.insert(t.name);
    int where[c_count];
    bool have_header = false;
    size_t start = 0;
    int number = 0;
    auto report = [&](const std::string& why) {
        errors.push_back(file_name + ":" + std::to_string(number) + ": " + why);
    };
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells = split_csv(line);
        if (!have_header) {
            for (int& w : where) w = -1;
            bool ok = true;
            for (size_t i = 0; i < cells.size(); ++i) {
                int found = -1;
                for (int c = 0; c < c_count; ++c)
                    if (cells[i] == column_names[c]) found = c;
                if (found < 0 || where[found] >= 0) {
                    report("unknown or repeated column \"" + cells[i] + "\"");
                    ok = false;
                } else {
                    where[found] = static_cast<int>(i);
                }
            }
            if (where[c_name] < 0 || where[c_address] < 0) {
                report("the header needs the columns name and address");
                ok = false;
            }
            if (!ok) return errors;
            have_header = true;
            continue;
        }
        auto cell = [&](column c) -> std::string {
            return where[c] >= 0 && where[c] < static_cast<int>(cells.size()) ? cells[where[c]] : "";
        };
        bridge_tag t;
        t.server = server;
        t.name = cell(c_name);
        std::string why;
        long v = 0;
        if (!good_name(t.name, why)) {
            report(why);
            continue;
        }
        if (!cell(c_cpu).empty()) {
            if (!whole(cell(c_cpu), 0, 15, v)) {
                report("cpu \"" + cell(c_cpu) + "\" is not 0..15");
                continue;
            }
            t.cpu = static_cast<int>(v);
        }
        if (!parse_tag_address(cell(c_address), t.addr, why)) {
            report(why);
            continue;
        }
        if (!cell(c_interval).empty()) {
            if (!whole(cell(c_interval), 10, 3600000, v)) {
                report("interval \"" + cell(c_interval) + "\" is not 10..3600000 ms");
                continue;
            }
            t.interval_ms = static_cast<int>(v);
        }
        std::string db = cell(c_deadband);
        if (!db.empty()) {
            t.deadband_percent = db.back() == '%';
            if (t.deadband_percent) db.pop_back();
            char* e = nullptr;
            t.deadband = std::strtod(db.c_str(), &e);
            if (db.empty() || *e || !std::isfinite(t.deadband) || t.deadband < 0) {
                report("deadband \"" + cell(c_deadband) + "\" is not a number >= 0 (or N%)");
                continue;
            }
        }
        if (!cell(c_max_interval).empty()) {
            if (!whole(cell(c_max_interval), 0, 86400, v)) {
                report("max_interval \"" + cell(c_max_interval) + "\" is not 0..86400 s");
                continue;
            }
            t.max_interval_s = static_cast<int>(v);
        }
        std::string w = cell(c_writable);
        if (w == "yes")
            t.writable = true;
        else if (!w.empty() && w != "no") {
            report("writable \"" + w + "\" is not yes or no");
            continue;
        }
        if (!names.insert(t.name).second) {
            report("tag \"" + t.name + "\" named twice");
            continue;
        }
        tags.push_back(t);
    }
    if (!have_header) errors.push_back(file_name + ": no header line");
    return errors;
}
