// Tag files: CSV with a header line, or JSON, a list of objects; columns
// name, cpu, address, comment and the caller's extra ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "json_reader.h"
#include "tag_internal.h"
#include "tag_numbers.h"

// What a load leaves behind, owned by the caller until qx_tag_list_free. tags, comments and extras
// run in parallel: index i means the same tag in the three, and loader::add grows them together.
// extra_names and extra_present are parallel by extra index, so a column the caller allowed but
// the file lacks keeps its slot. Nothing here changes a list after its load, so the getters can
// hand out pointers into it.
struct qx_tag_list {
    std::vector<qx_tag> tags;
    std::vector<std::string> comments;
    std::vector<std::string> extra_names;       // allowed at load
    std::vector<bool> extra_present;            // the file had the column
    std::vector<std::vector<std::string>> extras;  // per tag, per extra name
    bool has_comment = false;
};

namespace tags {

namespace {

// 16,777,216 bytes; a file of exactly that size still passes. Text given straight to
// qx_tags_load_text is not measured.
constexpr size_t max_file = 16u << 20;

// State of one load. The CSV and the JSON reader both reduce a record to texts and pass them to
// add, so the rules for a tag stand in one place.
struct loader {
    std::string file;
    qx_tag_list& list;
    std::map<std::string, int> names;  // name -> line
    std::string error;

    // Returns false so that a check can report and leave in one statement; the text becomes
    // "tags.csv:7: cpu missing".
    bool fail(int line, const std::string& why)
    {
        error = file + ":" + std::to_string(line) + ": " + why;
        return false;
    }

    int extra_index(std::string_view column) const
    {
        for (size_t i = 0; i < list.extra_names.size(); ++i)
            if (list.extra_names[i] == column) return static_cast<int>(i);
        return -1;
    }

    std::string allowed() const
    {
        std::string a = "name, cpu, address, comment";
        for (const auto& e : list.extra_names) a += ", " + e;
        return a;
    }

    // Nothing is stored until the last check has passed, so a refused record leaves names and the
    // parallel vectors as they were. extras must hold one entry per extra name, since
    // qx_tag_list_extra indexes it without checking its size.
    bool add(int line, const std::string& name, const std::string& cpu_text, const std::string& address,
             const std::string& comment, std::vector<std::string> extras)
    {
        if (name.empty()) return fail(line, "name missing");
        // One byte of the name field is kept for the NUL written below; the memcpy relies on this
        // test.
        if (name.size() >= QX_TAGS_NAME_SIZE)
            return fail(line, "name \"" + name.substr(0, 20) + "...\" longer than " +
                                  std::to_string(QX_TAGS_NAME_SIZE - 1) + " characters");
        // The name is a C string for every caller: no NUL or other control character.
        for (unsigned char c : name)
            if (c < 0x20 || c == 0x7F) return fail(line, "name has a control character");
        // A second "pump" is refused with the line of the first, while "Pump" counts as another
        // name. This uniqueness lets qx_tag_list_find stop at its first match.
        auto seen = names.find(name);
        if (seen != names.end())
            return fail(line, "duplicate name \"" + name + "\" (first on line " + std::to_string(seen->second) + ")");
        bool neg = false;
        uint64_t cpu = 0;
        std::string why;
        if (trim(cpu_text).empty()) return fail(line, "cpu missing");
        // The prefixes of parse_integer work here too: "16#F" is CPU 15, while "16" and "-1" are
        // refused.
        if (!parse_integer(cpu_text, neg, cpu, why) || neg || cpu > 15)
            return fail(line, "cpu \"" + cpu_text + "\" is no number 0..15");
        if (address.empty()) return fail(line, "address missing");
        qx_tag t;
        if (parse_address(address, static_cast<int>(cpu), t, why) != QX_TAGS_OK) return fail(line, why);
        std::memcpy(t.name, name.data(), name.size());
        t.name[name.size()] = '\0';
        names.emplace(name, line);
        list.tags.push_back(t);
        list.comments.push_back(comment);
        list.extras.push_back(std::move(extras));
        return true;
    }
};

// One CSV record from line text: fields split at commas, "quoted" fields
// with "" for a quote.
bool csv_fields(std::string_view line, std::vector<std::string>& fields, std::string& why)
{
    // Each pass of the loop takes one field and stops at a comma or the end. a,"b ""c""", gives
    // three fields: a, then b "c", then an empty one, because the last comma starts one more pass.
    // A quoted field cannot span lines, since the caller hands over a single line.
    fields.clear();
    size_t i = 0;
    while (true) {
        std::string field;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (true) {
                if (i >= line.size()) return why = "quote not closed", false;
                if (line[i] == '"') {
                    // The look ahead has to come before the closing case, or a doubled quote would
                    // end the field at its first half.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            if (i < line.size() && line[i] != ',') return why = "text after a quoted field", false;
        } else {
            size_t start = i;
            while (i < line.size() && line[i] != ',') ++i;
            // Unquoted fields lose the blanks at both ends, so a value that needs them must be
            // quoted. A quote further in, as in 3"pipe, is ordinary text here.
            field = std::string(trim(line.substr(start, i - start)));
        }
        fields.push_back(std::move(field));
        if (i >= line.size()) return true;
        ++i;  // the comma
    }
}

// The first line that is neither blank nor a # comment becomes the header and fixes what each
// column means, in whatever order they stand; later ones become tags through add. The first error
// ends the load.
bool load_csv(loader& ld, std::string_view text)
{
    std::vector<std::string> header;
    int name_col = -1, cpu_col = -1, address_col = -1, comment_col = -1;
    std::vector<int> extra_col;  // column -> extra index, -1 for the fixed ones
    int line_no = 0;
    size_t pos = 0;
    // With <= an empty text still gets one pass, so line_no is 1 when the missing header is
    // reported. After a last line without newline, pos is set one past the size to end the loop.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == text.npos ? text.npos : nl - pos);
        pos = nl == text.npos ? text.size() + 1 : nl + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view body = trim(line);
        if (body.empty() || body.front() == '#') continue;
        std::vector<std::string> fields;
        std::string why;
        if (!csv_fields(line, fields, why)) return ld.fail(line_no, why);
        if (header.empty()) {
            header = fields;
            extra_col.assign(header.size(), -1);
            for (size_t c = 0; c < header.size(); ++c) {
                const std::string& h = header[c];
                int* fixed = h == "name" ? &name_col : h == "cpu" ? &cpu_col : h == "address" ? &address_col
                           : h == "comment" ? &comment_col : nullptr;
                if (fixed) {
                    if (*fixed >= 0) return ld.fail(line_no, "column \"" + h + "\" twice");
                    *fixed = static_cast<int>(c);
                    ld.list.has_comment = ld.list.has_comment || h == "comment";
                    continue;
                }
                int e = ld.extra_index(h);
                if (e < 0) return ld.fail(line_no, "unknown column \"" + h + "\" (allowed: " + ld.allowed() + ")");
                // extra_present doubles as the mark for a column already seen in this header.
                if (ld.list.extra_present[e]) return ld.fail(line_no, "column \"" + h + "\" twice");
                ld.list.extra_present[e] = true;
                extra_col[c] = e;
            }
            if (name_col < 0 || cpu_col < 0 || address_col < 0)
                return ld.fail(line_no, "the header line needs the columns name, cpu and address");
            continue;
        }
        if (fields.size() > header.size())
            return ld.fail(line_no, std::to_string(fields.size()) + " fields, the header has " +
                                        std::to_string(header.size()) + " columns");
        // Short records are filled with empty fields: under name,cpu,address,comment a line of
        // three fields has an empty comment. If a required field is lacking this way, add refuses
        // the record. The column indices below rely on the full size.
        fields.resize(header.size());
        std::vector<std::string> extras(ld.list.extra_names.size());
        for (size_t c = 0; c < header.size(); ++c)
            if (extra_col[c] >= 0) extras[extra_col[c]] = fields[c];
        if (!ld.add(line_no, fields[name_col], fields[cpu_col], fields[address_col],
                    comment_col >= 0 ? fields[comment_col] : "", std::move(extras)))
            return false;
    }
    if (header.empty()) return ld.fail(line_no, "no header line (name,cpu,address[,comment])");
    return true;
}

// A JSON member as text: strings as they are, numbers as written,
// booleans as true/false.
bool member_text(const json_value& v, std::string& out)
{
    // A number goes on as written, so cpu 3 and cpu "3" reach add alike. null gives the empty
    // text, which add accepts as a comment but refuses as name, cpu or address.
    switch (v.kind) {
    case json_value::string_v:
    case json_value::number_v: out = v.text; return true;
    case json_value::bool_v: out = v.boolean ? "true" : "false"; return true;
    case json_value::null_v: out.clear(); return true;
    default: return false;
    }
}

// Fields may differ between objects: an extra left out of one stays empty there, while
// extra_present is set once one object has it. An empty list loads as zero tags, whereas a CSV
// text without a header fails.
bool load_json(loader& ld, std::string_view text)
{
    json_value top;
    std::string why;
    if (!json_parse(text, top, why)) {
        // why is "line N: ...".
        size_t colon = why.find(':');
        int line = std::atoi(why.c_str() + 5);
        return ld.fail(line > 0 ? line : 1, colon == why.npos ? why : why.substr(colon + 2));
    }
    if (top.kind != json_value::array_v) return ld.fail(top.line, "a list of tag objects expected");
    for (const auto& obj : top.items) {
        if (obj.kind != json_value::object_v) return ld.fail(obj.line, "a tag object {\"name\": ...} expected");
        std::string name, cpu, address, comment;
        bool has_name = false;
        std::vector<std::string> extras(ld.list.extra_names.size());
        // Slots 0..3 are name, cpu, address and comment, and extra e has slot 4 + e: with two
        // extras there are 6 slots and the second extra uses slot 5.
        std::vector<bool> seen(ld.list.extra_names.size() + 4, false);
        for (size_t m = 0; m < obj.keys.size(); ++m) {
            const std::string& key = obj.keys[m];
            const json_value& value = obj.values[m];
            std::string* fixed = key == "name" ? &name : key == "cpu" ? &cpu : key == "address" ? &address
                               : key == "comment" ? &comment : nullptr;
            int slot = key == "name" ? 0 : key == "cpu" ? 1 : key == "address" ? 2 : key == "comment" ? 3 : -1;
            int e = fixed ? -1 : ld.extra_index(key);
            if (!fixed && e < 0)
                return ld.fail(value.line, "unknown field \"" + key + "\" (allowed: " + ld.allowed() + ")");
            size_t seen_at = fixed ? static_cast<size_t>(slot) : 4 + static_cast<size_t>(e);
            if (seen[seen_at]) return ld.fail(value.line, "field \"" + key + "\" twice");
            seen[seen_at] = true;
            std::string textv;
            if (!member_text(value, textv)) return ld.fail(value.line, "field \"" + key + "\" is no text or number");
            if (fixed) {
                *fixed = textv;
                ld.list.has_comment = ld.list.has_comment || slot == 3;
                if (slot == 0) has_name = true;
            } else {
                extras[e] = textv;
                ld.list.extra_present[e] = true;
            }
        }
        (void)has_name;
        if (!ld.add(obj.line, name, cpu, address, comment, std::move(extras))) return false;
    }
    return true;
}

// On success the list passes to the caller; on a refusal it is deleted here and error holds the
// reason. extra_names must be complete before a reader runs, because extra_index looks columns up
// in it.
qx_tag_list* load(std::string_view text, const std::string& file, const char* const* extra, size_t n_extra,
                  std::string& error)
{
    auto* list = new qx_tag_list;
    for (size_t i = 0; i < n_extra; ++i) {
        std::string e = extra && extra[i] ? extra[i] : "";
        // A null array or entry has become the empty text and is refused. The readers match the
        // four fixed names first, so an extra of such a name would stay empty.
        if (e.empty() || e == "name" || e == "cpu" || e == "address" || e == "comment") {
            delete list;
            error = file + ": extra column \"" + e + "\" is no name of its own";
            return nullptr;
        }
        list->extra_names.push_back(e);
    }
    list->extra_present.assign(n_extra, false);
    loader ld{file, *list, {}, {}};
    std::string_view body = trim(text);
    // The first visible character decides: [ means JSON, anything else CSV. The readers get the
    // untrimmed text, so that lines are counted from its real start.
    bool ok = !body.empty() && body.front() == '[' ? load_json(ld, text) : load_csv(ld, text);
    if (!ok) {
        error = ld.error;
        delete list;
        return nullptr;
    }
    return list;
}

}  // namespace

}  // namespace tags

using namespace tags;

extern "C" {

// A null text counts as empty whatever its length says. The message is emptied on success, and
// running out of memory becomes a message and a null result, not an exception passing into C code.
qx_tag_list* qx_tags_load_text(const char* text, size_t length, const char* name, const char* const* extra_columns,
                               size_t n_extra, char* message, size_t message_size)
{
    try {
        std::string error;
        qx_tag_list* list = load(std::string_view(text ? text : "", text ? length : 0), name ? name : "(text)",
                                 extra_columns, n_extra, error);
        put_message(message, message_size, list ? "" : error);
        return list;
    } catch (const std::bad_alloc&) {
        put_message(message, message_size, "out of memory");
        return nullptr;
    }
}

qx_tag_list* qx_tags_load(const char* path, const char* const* extra_columns, size_t n_extra, char* message,
                          size_t message_size)
{
    if (!path) return put_message(message, message_size, "no tag file"), nullptr;
    try {
        // O_NONBLOCK: a FIFO named as tag file must not hang the open; only a
        // regular file is read.
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            put_message(message, message_size, std::string(path) + ": cannot read: " + std::strerror(errno));
            return nullptr;
        }
        struct stat st;
        // Asks the open descriptor, not the path, so the file tested is the file read even if the
        // path is renamed meanwhile.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            put_message(message, message_size, std::string(path) + ": not a regular file");
            return nullptr;
        }
        std::string text;
        char buf[65536];
        bool bad = false;
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            // A signal that interrupts read before a byte arrived is no error. Of the other
            // results, 0 is the end of the file and a negative one a failure.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                bad = n < 0;
                break;
            }
            text.append(buf, static_cast<size_t>(n));
            // Measured on the bytes read, so a file that grows meanwhile is stopped too; text
            // passes the limit by one buffer at most.
            if (text.size() > max_file) {
                close(fd);
                put_message(message, message_size, std::string(path) + ": larger than 16 MiB");
                return nullptr;
            }
        }
        close(fd);
        if (bad) return put_message(message, message_size, std::string(path) + ": read error"), nullptr;
        return qx_tags_load_text(text.data(), text.size(), path, extra_columns, n_extra, message, message_size);
    } catch (const std::bad_alloc&) {
        put_message(message, message_size, "out of memory");
        return nullptr;
    }
}

size_t qx_tag_list_count(const qx_tag_list* list) { return list ? list->tags.size() : 0; }

// Null for an empty list as well as for no list, so use it together with qx_tag_list_count.
const qx_tag* qx_tag_list_tags(const qx_tag_list* list) { return list && !list->tags.empty() ? list->tags.data() : nullptr; }

long qx_tag_list_find(const qx_tag_list* list, const char* name)
{
    if (!list || !name) return -1;
    for (size_t i = 0; i < list->tags.size(); ++i)
        if (std::strcmp(list->tags[i].name, name) == 0) return static_cast<long>(i);
    return -1;
}

const char* qx_tag_list_comment(const qx_tag_list* list, size_t i)
{
    return list && i < list->comments.size() ? list->comments[i].c_str() : "";
}

// Null means no such tag or a column not named at load. A column that was allowed but is absent
// from the file gives "", and qx_tag_list_has_column tells that case apart.
const char* qx_tag_list_extra(const qx_tag_list* list, size_t i, const char* column)
{
    if (!list || !column || i >= list->tags.size()) return nullptr;
    for (size_t e = 0; e < list->extra_names.size(); ++e)
        if (list->extra_names[e] == column) return list->extras[i][e].c_str();
    return nullptr;
}

int qx_tag_list_has_column(const qx_tag_list* list, const char* column)
{
    if (!list || !column) return 0;
    std::string c = column;
    if (c == "name" || c == "cpu" || c == "address") return 1;
    if (c == "comment") return list->has_comment ? 1 : 0;
    for (size_t e = 0; e < list->extra_names.size(); ++e)
        if (list->extra_names[e] == c) return list->extra_present[e] ? 1 : 0;
    return 0;
}

// Ends the pointers handed out by the getters too. A null list is fine, as delete ignores it.
void qx_tag_list_free(qx_tag_list* list) { delete list; }

}  // extern "C"
