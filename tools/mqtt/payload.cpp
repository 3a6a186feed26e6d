/*
 * Turns tag values into the text sent to the broker and /set payloads back into typed values.
 * reading_of() stores a value as JSON text plus, for single numbers, a double; value_payload()
 * later wraps that text as JSON or strips it to plain form. In the other direction
 * parse_set_payload() checks size and shape before the typed tags' parser sees the text. No state
 * is kept between calls.
 */
#include "payload.h"

#include <ctime>

#include <nlohmann/json.hpp>

std::string iso8601_ms(int64_t ms)
{
    // Whole seconds go through gmtime_r and the remainder becomes the fraction: 1768555800123
    // gives 1768555800 s and 123 ms, so 2026-01-16T09:30:00.123Z.
    time_t s = static_cast<time_t>(ms / 1000);
    struct tm t {};
    gmtime_r(&s, &t);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(ms % 1000));
    return buf;
}

namespace {

std::string format(const qx_tag& tag, const qx_tag_value& v, int json)
{
    char small[QX_TAGS_TEXT_SIZE * 2];
    int n = qx_tag_format(&tag, &v, json, small, sizeof small);
    // The result is used as the full text length without the NUL, as with snprintf. A text that
    // does not fit is formatted again into a buffer of n + 1 bytes, and the resize then drops the
    // NUL.
    if (n < static_cast<int>(sizeof small)) return small;
    std::string big(static_cast<size_t>(n) + 1, '\0');  // arrays
    qx_tag_format(&tag, &v, json, big.data(), big.size());
    big.resize(static_cast<size_t>(n));
    return big;
}

std::string json_text(const std::string& s)
{
    // Invalid UTF-8 is replaced; with the default handler dump() would throw.
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

tag_reading reading_of(const qx_tag& tag, const qx_tag_value& value)
{
    tag_reading r;
    r.good = true;
    r.json = format(tag, value, 1);
    // A nonzero count marks an array, which gets no number to compare.
    if (value.count == 0) {
        r.numeric = true;
        switch (value.kind) {
        case QX_VALUE_INT: r.number = static_cast<double>(value.num.i); break;
        case QX_VALUE_UINT: r.number = static_cast<double>(value.num.u); break;
        case QX_VALUE_REAL: r.number = value.num.f; break;
        default: r.numeric = false;  // BOOL and texts change or do not
        }
    }
    return r;
}

std::string value_payload(payload_form form, const qx_tag& tag, const tag_reading& r,
                          const std::string& text, int64_t ts_ms)
{
    (void)tag;
    if (form == payload_form::plain) {
        if (!r.good) return "bad " + std::to_string(r.code) + " " + text;
        // The JSON text of a string is quoted; plain consumers want it bare.
        if (!r.json.empty() && r.json.front() == '"') {
            // Parsing undoes the quotes and escapes, so "a\nb" arrives with a real line break.
            // Exceptions are off; a text that fails to parse goes out as it is.
            auto j = nlohmann::json::parse(r.json, nullptr, false);
            if (j.is_string()) return j.get<std::string>();
        }
        return r.json;
    }
    std::string s = "{\"value\":";
    // A bad reading keeps the same keys with a null value, so consumers can rely on one shape.
    s += r.good ? r.json : "null";
    s += ",\"ts\":\"" + iso8601_ms(ts_ms) + "\",\"quality\":\"";
    s += r.good ? "good" : "bad";
    s += "\",\"code\":" + std::to_string(r.good ? 0 : r.code) + ",\"text\":" + json_text(text);
    return s + "}";
}

std::string result_payload(int code, const std::string& text)
{
    return "{\"code\":" + std::to_string(code) + ",\"text\":" + json_text(text) + "}";
}

namespace {

set_request refuse(int code, std::string why)
{
    set_request r;
    r.code = code;
    r.error = std::move(why);
    return r;
}

}  // namespace

set_request parse_set_payload(const char* data, size_t len, size_t max_len, const qx_tag& tag)
{
    // Must stay ahead of the copy below: len may be the full length of a message whose buffer was
    // cut, and copying that many bytes would read past its end.
    if (len > max_len)
        return refuse(QX_TAGS_E_VALUE, "payload of " + std::to_string(len) + " bytes, at most " +
                                           std::to_string(max_len));
    std::string text(data, len);
    // Texts end at a NUL byte for the parser below; what follows must not slip by.
    if (text.find('\0') != std::string::npos) return refuse(QX_TAGS_E_VALUE, "payload holds a NUL byte");
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return refuse(QX_TAGS_E_VALUE, "empty payload");
    size_t first = text.find_first_not_of(" \t\r\n");
    if (text[first] == '{') {
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded()) return refuse(QX_TAGS_E_VALUE, "payload is no valid JSON");
        // Other keys are refused too: {"value":1,"ts":2} has size 2.
        if (!j.is_object() || j.size() != 1 || !j.contains("value"))
            return refuse(QX_TAGS_E_VALUE, "a JSON object must be {\"value\": ...}");
        // Back to text for the common parser: {"value": 12} becomes 12, and a string keeps its
        // quotes.
        text = j["value"].dump();
    }
    set_request r;
    char message[QX_TAGS_MESSAGE_SIZE] = {};
    int rc = qx_tag_value_parse(&tag, text.c_str(), &r.value, message, sizeof message);
    if (rc != 0) {
        // Callers free the value only when ok is set, so a failed parse frees it here.
        qx_tag_value_free(&r.value);
        return refuse(rc, message);
    }
    r.ok = true;
    return r;
}
