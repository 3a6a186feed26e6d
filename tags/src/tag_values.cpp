// Whole values: arrays of elements of the type table, to and from PLC
// bytes, plain text and JSON.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "json_reader.h"
#include "tag_internal.h"
#include "tag_numbers.h"
#include "tag_types.h"
#include "text_util.h"

namespace tags {

namespace {

// A count of 0 marks a single value, so loops over the elements still run once for it.
int elements(const qx_tag& t) { return t.count > 0 ? t.count : 1; }

// Copies one element out of v so that callers can convert it without touching the value. The index
// is not checked against v.count: encode_value first makes sure that v.count equals the tag's
// count, and format_value takes its bound from v itself.
element element_of(const qx_tag_value& v, int i)
{
    element e;
    // The length is clamped to 0..QX_TAGS_TEXT_SIZE - 1, because v may have been filled in by a
    // caller of the C functions and a negative or oversized text_len would read outside the
    // buffer. Copying by length keeps NUL bytes inside the text.
    if (v.kind == QX_VALUE_TEXT) e.text.assign(v.text, static_cast<size_t>(std::max(0, std::min<int>(v.text_len, QX_TAGS_TEXT_SIZE - 1))));
    else if (v.count > 0 && v.items) e.num = v.items[i];
    else e.num = v.num;
    return e;
}

// A number of one kind as another, when it is the same number.
bool convert(qx_tag_number& n, int from, int to, std::string& why)
{
    // Equal kinds pass untouched, text included, so the tests below apply to real conversions.
    if (from == to) return true;
    if (to == QX_VALUE_TEXT || from == QX_VALUE_TEXT || from == QX_VALUE_NONE)
        return why = "value of the wrong kind", false;
    // Each source is first reduced to a double, a sign and a magnitude, and the target is then
    // built from these. REAL -3.0 gives neg and mag 3, which becomes INT -3 but is refused as
    // UINT.
    double f = 0;
    bool neg = false;
    uint64_t mag = 0;
    switch (from) {
    case QX_VALUE_BOOL:
    // The negation is done in unsigned arithmetic, because negating INT64_MIN as a signed number
    // would overflow; here it yields the magnitude 2^63.
    case QX_VALUE_INT: neg = n.i < 0, mag = neg ? 0 - static_cast<uint64_t>(n.i) : static_cast<uint64_t>(n.i), f = static_cast<double>(n.i); break;
    case QX_VALUE_UINT: mag = n.u, f = static_cast<double>(n.u); break;
    case QX_VALUE_REAL:
        f = n.f;
        if (to != QX_VALUE_REAL) {
            // The bound is 2^64: casting a double that large, an infinity or a NaN to uint64_t is
            // undefined, so they must be refused before the cast. The floor test turns away
            // fractions such as 2.5.
            if (!std::isfinite(f) || f != std::floor(f) || std::fabs(f) >= 1.8446744073709552e19)
                return why = real_text(f, false) + " is no whole number", false;
            neg = f < 0, mag = static_cast<uint64_t>(std::fabs(f));
        }
        break;
    default: return why = "value of the wrong kind", false;
    }
    switch (to) {
    case QX_VALUE_REAL: n.f = f; return true;
    case QX_VALUE_UINT:
        if (neg) return why = std::to_string(n.i) + " below 0", false;
        n.u = mag;
        return true;
    case QX_VALUE_INT:
    case QX_VALUE_BOOL:
        // The negative range reaches one further than the positive: a magnitude of 2^63 is
        // accepted with a minus sign and refused without one.
        if (mag > static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0)) return why = "number out of range", false;
        n.i = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
        if (to == QX_VALUE_BOOL && n.i != 0 && n.i != 1) return why = std::to_string(n.i) + " is no BOOL (0 or 1)", false;
        return true;
    default: return why = "value of the wrong kind", false;
    }
}

// Stores the text with its length and a closing NUL, which is why a text of exactly
// QX_TAGS_TEXT_SIZE bytes is already too long. On failure v is left as it was.
bool set_text(qx_tag_value& v, const std::string& text, std::string& why)
{
    if (text.size() >= QX_TAGS_TEXT_SIZE) return why = "text longer than 255 bytes", false;
    std::memcpy(v.text, text.data(), text.size());
    v.text[text.size()] = '\0';
    v.text_len = static_cast<int32_t>(text.size());
    return true;
}

// A JSON number as the type's kind.
bool number_element(const type_entry& type, const std::string& token, element& e, std::string& why)
{
    // A REAL reads every number as floating point, so that -0 keeps its sign.
    bool integral = type.kind != QX_VALUE_REAL && token.find_first_of(".eE") == std::string::npos;
    // A token with a point or exponent goes through floating point even for a whole-number type,
    // and convert then decides: 1e3 becomes 1000, while 1.5 is refused.
    qx_tag_number n{};
    int from = QX_VALUE_REAL;
    if (integral) {
        bool neg = false;
        uint64_t m = 0;
        if (!parse_integer(token, neg, m, why)) return false;
        if (neg) {
            // A negative token is held as INT, whose lowest value has the magnitude 2^63, hence
            // the limit of INT64_MAX + 1.
            if (m > static_cast<uint64_t>(INT64_MAX) + 1) return why = token + " is out of range", false;
            n.i = static_cast<int64_t>(0 - m), from = QX_VALUE_INT;
        } else {
            // Tokens without a minus sign are held as UINT, so that numbers above INT64_MAX can
            // still reach an unsigned type.
            n.u = m, from = QX_VALUE_UINT;
        }
    } else if (!parse_real(token, n.f, why)) {
        return false;
    }
    if (!convert(n, from, type.kind, why)) return false;
    e.num = n;
    return true;
}

// Picks the reading by the JSON kind: numbers go through number_element, strings through the
// type's own plain-text parser, so notations without a JSON number form can be given in quotes.
// Null and nested arrays or objects end in the default branch.
bool json_element(const type_entry& type, int width, const json_value& j, element& e, std::string& why)
{
    switch (j.kind) {
    case json_value::number_v:
        if (type.kind == QX_VALUE_TEXT) return why = "a text expected, not " + j.text, false;
        return number_element(type, j.text, e, why);
    case json_value::string_v: return type.parse(j.text, width, e, why);
    case json_value::bool_v:
        if (type.kind == QX_VALUE_TEXT || type.kind == QX_VALUE_REAL)
            return why = std::string(j.boolean ? "true" : "false") + " is no " + type.name, false;
        e.num.i = j.boolean ? 1 : 0;
        return true;
    default: return why = std::string("no ") + type.name + " value", false;
    }
}

// Array elements of plain text: KY and KM have commas and blanks of their
// own, so their elements part at ';'; the others at commas or blanks.
std::vector<std::string_view> split_plain(std::string_view s, const type_entry& type)
{
    bool semicolons = type.type == QX_TAG_KY || type.type == QX_TAG_KM;
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        // The end of the text counts as a separator, so the last part is pushed without extra code
        // after the loop.
        bool sep = i == s.size() || (semicolons ? s[i] == ';' : (s[i] == ',' || s[i] == ' ' || s[i] == '\t'));
        if (!sep) continue;
        std::string_view part = trim(s.substr(start, i - start));
        // With commas and blanks, empty parts are dropped, so "1, 2" gives two elements although
        // it has two separators in a row. With ';' an empty part is kept and handed to the type's
        // parser. The parts are views into s, which must outlive them.
        if (semicolons || !part.empty()) parts.push_back(part);
        start = i + 1;
    }
    return parts;
}

}  // namespace

// Does nothing without a buffer; otherwise the result is NUL-terminated and cut to size - 1 bytes
// if it is too long.
void put_message(char* buf, size_t size, const std::string& raw)
{
    if (!buf || size == 0) return;
    // Messages quote tag files and names: no control byte reaches a terminal.
    const std::string text = text_escaped(raw);
    size_t n = std::min(size - 1, text.size());
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

// Releases the array and resets everything to the empty state, so a second call is harmless. The
// items must come from malloc or calloc, and v must have been initialized, as a stray pointer in
// it would be freed.
void free_value(qx_tag_value& v)
{
    std::free(v.items);
    v = qx_tag_value{};
}

// Empties v first, then fills it element by element through the type table's decode. On any error
// v is left empty, so a caller gets either the whole value or none; on success v owns the items
// array until free_value.
int decode_value(const qx_tag& t, const uint8_t* bytes, size_t size, qx_tag_value& v, std::string& why)
{
    free_value(v);
    const type_entry* type = type_by_id(t.type);
    if (!type || t.size <= 0 || !bytes) return why = "no tag", QX_TAGS_E_ARG;
    // One byte is enough for a BOOL, whatever t.size says.
    size_t need = t.type == QX_TAG_BOOL ? 1 : static_cast<size_t>(t.size);
    if (size < need) return why = "fewer bytes than the tag's " + std::to_string(need), QX_TAGS_E_ARG;
    int width = element_width(t);
    v.kind = type->kind;
    if (t.count > 0) {
        v.items = static_cast<qx_tag_number*>(std::calloc(static_cast<size_t>(t.count), sizeof(qx_tag_number)));
        // The count is still 0 here, so resetting the kind is enough to leave v empty.
        if (!v.items) return v.kind = 0, why = "out of memory", QX_TAGS_E_MEMORY;
        v.count = t.count;
    }
    for (int i = 0; i < elements(t); ++i) {
        element e;
        // Elements lie back to back: with a width of 2, element 3 starts at byte 6.
        if (!type->decode(bytes + static_cast<size_t>(i) * width, width, t, e, why)) {
            if (t.count > 0) why = "element " + std::to_string(i) + ": " + why;
            free_value(v);
            return QX_TAGS_E_DECODE;
        }
        if (type->kind == QX_VALUE_TEXT) {
            if (!set_text(v, e.text, why)) return free_value(v), QX_TAGS_E_DECODE;
        } else if (t.count > 0) {
            v.items[i] = e.num;
        } else {
            v.num = e.num;
        }
    }
    return QX_TAGS_OK;
}

// Checks shape and kind before writing anything, then converts and encodes each element in turn.
// If a later element fails, the earlier ones are already in bytes, so the buffer must not be used
// after an error.
int encode_value(const qx_tag& t, const qx_tag_value& v, uint8_t* bytes, size_t size, std::string& why)
{
    const type_entry* type = type_by_id(t.type);
    if (!type || t.size <= 0 || !bytes) return why = "no tag", QX_TAGS_E_ARG;
    size_t need = t.type == QX_TAG_BOOL ? 1 : static_cast<size_t>(t.size);
    if (size < need) return why = "fewer bytes than the tag's " + std::to_string(need), QX_TAGS_E_ARG;
    // Tag and value must agree on being an array and on its length; this also keeps element_of
    // within v.items.
    if ((t.count > 0) != (v.count > 0) || (t.count > 0 && (v.count != t.count || !v.items))) {
        why = t.count > 0 ? std::to_string(t.count) + " values expected, not " + std::to_string(v.count)
                          : "one value expected, not an array";
        return QX_TAGS_E_VALUE;
    }
    if ((type->kind == QX_VALUE_TEXT) != (v.kind == QX_VALUE_TEXT))
        return why = type->kind == QX_VALUE_TEXT ? "a text expected" : "a number expected", QX_TAGS_E_VALUE;
    int width = element_width(t);
    for (int i = 0; i < elements(t); ++i) {
        element e = element_of(v, i);
        // The number may come in another kind than the type's, such as a UINT for a REAL tag. The
        // conversion works on the copy e, so v stays unchanged.
        if (type->kind != QX_VALUE_TEXT && !convert(e.num, v.kind, type->kind, why)) return QX_TAGS_E_VALUE;
        if (!type->encode(e, width, t, bytes + static_cast<size_t>(i) * width, why)) {
            if (t.count > 0) why = "element " + std::to_string(i) + ": " + why;
            return QX_TAGS_E_VALUE;
        }
    }
    return QX_TAGS_OK;
}

// Reads a JSON array, a plain list or a single value into parsed, checks the number of elements,
// builds v from them and finally tries to encode it. Because v is cleared first, text must not
// point into v.text. On failure v is empty.
int parse_value(const qx_tag& t, std::string_view text, qx_tag_value& v, std::string& why)
{
    free_value(v);
    const type_entry* type = type_by_id(t.type);
    if (!type || t.size <= 0) return why = "no tag", QX_TAGS_E_ARG;
    int width = element_width(t);
    std::string_view body = trim(text);
    std::vector<element> parsed;
    // A single text value may itself begin with '['.
    const bool array_text = !body.empty() && body.front() == '[' && (t.count > 0 || type->kind != QX_VALUE_TEXT);
    if (array_text) {
        json_value j;
        if (!json_parse(body, j, why)) return why = "\"" + std::string(body) + "\": " + why, QX_TAGS_E_VALUE;
        if (t.count == 0) return why = "one value expected, not an array", QX_TAGS_E_VALUE;
        for (const auto& item : j.items) {
            element e;
            if (!json_element(*type, width, item, e, why))
                return why = "element " + std::to_string(parsed.size()) + ": " + why, QX_TAGS_E_VALUE;
            parsed.push_back(std::move(e));
        }
    } else if (t.count > 0) {
        for (auto part : split_plain(body, *type)) {
            element e;
            if (!type->parse(part, width, e, why))
                return why = "element " + std::to_string(parsed.size()) + ": " + why, QX_TAGS_E_VALUE;
            parsed.push_back(std::move(e));
        }
    } else {
        // A single value in JSON quotes is unquoted first; if it is no valid JSON string, it falls
        // through to the type's parser as it stands. Text kinds other than KC get the untrimmed
        // text there, since blanks at the ends belong to it, while KC and numbers get the trimmed
        // body.
        element e;
        json_value j;
        std::string ignored;
        if (!body.empty() && body.front() == '"' && json_parse(body, j, ignored) &&
            j.kind == json_value::string_v) {
            e.text = j.text;
            // A JSON string is the text itself, also for the formats that
            // read plain text their own way (KC's quotes, dates).
            const bool itself = type->type == QX_TAG_CHAR || type->type == QX_TAG_STRING || type->type == QX_TAG_KC;
            if (!itself && !type->parse(j.text, width, e, why))
                return QX_TAGS_E_VALUE;
        } else if (!type->parse(type->kind == QX_VALUE_TEXT && type->type != QX_TAG_KC ? text : body, width, e, why)) {
            return QX_TAGS_E_VALUE;
        }
        parsed.push_back(std::move(e));
    }
    // This must come before v is filled, as the code below indexes parsed by the tag's count. "1 2
    // 3" for an array of two stops here.
    if (static_cast<int>(parsed.size()) != elements(t))
        return why = std::to_string(elements(t)) + " values expected, not " + std::to_string(parsed.size()), QX_TAGS_E_VALUE;
    v.kind = type->kind;
    if (t.count > 0) {
        v.items = static_cast<qx_tag_number*>(std::calloc(static_cast<size_t>(t.count), sizeof(qx_tag_number)));
        if (!v.items) return v.kind = 0, why = "out of memory", QX_TAGS_E_MEMORY;
        v.count = t.count;
        for (int i = 0; i < t.count; ++i) v.items[i] = parsed[i].num;
    } else if (type->kind == QX_VALUE_TEXT) {
        if (!set_text(v, parsed[0].text, why)) return free_value(v), QX_TAGS_E_VALUE;
    } else {
        v.num = parsed[0].num;
    }
    // The range check is the encoding itself.
    std::vector<uint8_t> scratch(static_cast<size_t>(t.size) + 1, 0);
    // The bytes are thrown away and just the verdict counts: a value the type cannot hold is
    // cleared again and reported with the encoder's reason.
    int rc = encode_value(t, v, scratch.data(), scratch.size(), why);
    if (rc != QX_TAGS_OK) free_value(v);
    return rc;
}

std::string format_value(const qx_tag& t, const qx_tag_value& v, bool json)
{
    const type_entry* type = type_by_id(t.type);
    std::string out;
    if (!type || v.kind == QX_VALUE_NONE) return json ? "null" : "";
    int width = element_width(t);
    // Converts to the type's kind first, because a value filled in by a caller may carry its
    // number in another one.
    auto one = [&](int i) {
        element e = element_of(v, i);
        std::string why;
        if (type->kind != QX_VALUE_TEXT) convert(e.num, v.kind, type->kind, why);
        type->format(e, width, json, out);
    };
    if (v.count > 0 && v.items) {
        // The same types as in split_plain get "; " between elements, since their own text
        // contains commas and blanks; this lets the plain list be split again by parse_value.
        bool semicolons = type->type == QX_TAG_KY || type->type == QX_TAG_KM;
        if (json) out += '[';
        for (int i = 0; i < v.count; ++i) {
            if (i) out += json ? "," : semicolons ? "; " : ",";
            one(i);
        }
        if (json) out += ']';
    } else {
        one(0);
    }
    return out;
}

}  // namespace tags

using namespace tags;

extern "C" {

// Like the other C functions that build messages, it turns std::bad_alloc into QX_TAGS_E_MEMORY,
// since an exception must not pass into C callers. On success the message is set to an empty
// string.
int qx_tag_parse(const char* address, int cpu, qx_tag* tag, char* message, size_t message_size)
{
    if (!address || !tag) return put_message(message, message_size, "no address"), QX_TAGS_E_ARG;
    try {
        std::string why;
        int rc = parse_address(address, cpu, *tag, why);
        put_message(message, message_size, rc ? why : "");
        return rc;
    } catch (const std::bad_alloc&) {
        return put_message(message, message_size, "out of memory"), QX_TAGS_E_MEMORY;
    }
}

// An unknown type gives an empty string, not null, so the result can be put straight into a
// message. The name belongs to the type table and must not be freed.
const char* qx_tag_type_name(int type)
{
    const type_entry* t = type_by_id(type);
    return t ? t->name : "";
}

int qx_tag_value_kind(int type)
{
    const type_entry* t = type_by_id(type);
    return t ? t->kind : 0;
}

// The value must be initialized before the first call, because decode_value frees its old
// contents. It may be reused for further calls, and qx_tag_value_free releases it at the end.
int qx_tag_decode(const qx_tag* tag, const uint8_t* bytes, size_t size, qx_tag_value* value, char* message,
                  size_t message_size)
{
    if (!tag || !value) return put_message(message, message_size, "no tag or value"), QX_TAGS_E_ARG;
    try {
        std::string why;
        int rc = decode_value(*tag, bytes, size, *value, why);
        put_message(message, message_size, rc ? std::string(tag->address) + ": " + why : "");
        return rc;
    } catch (const std::bad_alloc&) {
        return put_message(message, message_size, "out of memory"), QX_TAGS_E_MEMORY;
    }
}

int qx_tag_encode(const qx_tag* tag, const qx_tag_value* value, uint8_t* bytes, size_t size, char* message,
                  size_t message_size)
{
    if (!tag || !value) return put_message(message, message_size, "no tag or value"), QX_TAGS_E_ARG;
    try {
        std::string why;
        int rc = encode_value(*tag, *value, bytes, size, why);
        put_message(message, message_size, rc ? std::string(tag->address) + ": " + why : "");
        return rc;
    } catch (const std::bad_alloc&) {
        return put_message(message, message_size, "out of memory"), QX_TAGS_E_MEMORY;
    }
}

int qx_tag_value_parse(const qx_tag* tag, const char* text, qx_tag_value* value, char* message,
                       size_t message_size)
{
    if (!tag || !text || !value) return put_message(message, message_size, "no tag, text or value"), QX_TAGS_E_ARG;
    try {
        std::string why;
        int rc = parse_value(*tag, text, *value, why);
        // Errors here name the tag and its type around the reason, as "name: reason (TYPE)", while
        // decoding and encoding put the address in front.
        put_message(message, message_size,
                    rc ? std::string(tag->name) + ": " + why + " (" + qx_tag_type_name(tag->type) + ")" : "");
        return rc;
    } catch (const std::bad_alloc&) {
        return put_message(message, message_size, "out of memory"), QX_TAGS_E_MEMORY;
    }
}

// Returns the length of the formatted text, even if buf was too small to hold it all. A result of
// 0 stands for an empty text as well as for a missing argument or lack of memory.
int qx_tag_format(const qx_tag* tag, const qx_tag_value* value, int json, char* buf, size_t size)
{
    if (!tag || !value) return put_message(buf, size, ""), 0;
    try {
        std::string text = format_value(*tag, *value, json != 0);
        put_message(buf, size, text);
        return static_cast<int>(text.size());
    } catch (const std::bad_alloc&) {
        return put_message(buf, size, ""), 0;
    }
}

void qx_tag_value_free(qx_tag_value* value)
{
    if (value) free_value(*value);
}

// Frees what the values own, but not the results array itself, which stays with the caller. Each
// of the n entries must hold an initialized value.
void qx_tag_results_free(qx_tag_result* results, size_t n)
{
    if (!results) return;
    for (size_t i = 0; i < n; ++i) free_value(results[i].value);
}

}  // extern "C"
