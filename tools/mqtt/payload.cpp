#include "payload.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <ctime>

#include <nlohmann/json.hpp>

std::string iso8601_ms(int64_t ms)
{
    time_t s = static_cast<time_t>(ms / 1000);
    struct tm t {};
    gmtime_r(&s, &t);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(ms % 1000));
    return buf;
}

std::string value_text(const tag_value& v)
{
    char buf[48];
    switch (v.kind) {
    case value_kind::boolean: return v.b ? "true" : "false";
    case value_kind::integer: return std::to_string(v.i);
    case value_kind::real: {
        float f = static_cast<float>(v.d);
        if (!std::isfinite(f)) return "null";  // JSON has no NaN or infinity
        auto r = std::to_chars(buf, buf + sizeof buf, f);
        return std::string(buf, r.ptr);
    }
    }
    return "null";
}

std::string value_payload(payload_form form, bool good, const tag_value& v, int code,
                          const std::string& text, int64_t ts_ms)
{
    if (form == payload_form::plain)
        return good ? value_text(v) : "bad " + std::to_string(code) + " " + text;
    std::string s = "{\"value\":";
    s += good ? value_text(v) : "null";
    s += ",\"ts\":\"" + iso8601_ms(ts_ms) + "\",\"quality\":\"";
    s += good ? "good" : "bad";
    s += "\",\"code\":" + std::to_string(code) + ",\"text\":";
    s += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return s + "}";
}

std::string result_payload(int code, const std::string& text)
{
    return "{\"code\":" + std::to_string(code) + ",\"text\":" +
           nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "}";
}

namespace {

set_request refuse(int code, std::string why)
{
    set_request r;
    r.code = code;
    r.error = std::move(why);
    return r;
}

// The JSON value j as a tag value of the tag's kind.
set_request from_json(const nlohmann::json& j, const tag_address& a)
{
    set_request r;
    value_kind k = tag_value_kind(a);
    r.value.kind = k;
    if (k == value_kind::boolean) {
        if (j.is_boolean())
            r.value.b = j.get<bool>();
        else if (j.is_number_integer() && (j.get<int64_t>() == 0 || j.get<int64_t>() == 1))
            r.value.b = j.get<int64_t>() == 1;
        else
            return refuse(set_wrong_value, "BOOL takes true, false, 0 or 1");
    } else if (k == value_kind::integer) {
        if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            return refuse(set_wrong_value, std::string("out of range for ") + tag_type_name(a));
        if (j.is_number_integer())
            r.value.i = j.get<int64_t>();
        else if (j.is_number_float() && std::nearbyint(j.get<double>()) == j.get<double>() &&
                 std::fabs(j.get<double>()) < 9.0e15)
            r.value.i = static_cast<int64_t>(j.get<double>());
        else
            return refuse(set_wrong_value, std::string(tag_type_name(a)) + " takes a whole number");
    } else {
        if (!j.is_number()) return refuse(set_wrong_value, "REAL takes a number");
        r.value.d = j.get<double>();
    }
    uint8_t probe[8] = {};
    std::string why;
    if (!encode_tag(a, r.value, probe, why)) return refuse(set_wrong_value, why);
    r.ok = true;
    return r;
}

}  // namespace

set_request parse_set_payload(const char* data, size_t len, size_t max_len, const tag_address& a)
{
    if (len > max_len)
        return refuse(set_too_long, "payload of " + std::to_string(len) + " bytes, at most " +
                                        std::to_string(max_len));
    std::string text(data, len);
    // The JSON reader stops at a NUL byte; what follows it must not slip by.
    if (text.find('\0') != std::string::npos) return refuse(set_bad_payload, "payload holds a NUL byte");
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        // Plain text: the words a user types besides JSON's own.
        std::string t = text;
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
        if (t == "on" || t == "ON" || t == "TRUE") j = true;
        else if (t == "off" || t == "OFF" || t == "FALSE") j = false;
        else return refuse(set_bad_payload, "payload is neither JSON nor a plain value");
    }
    if (j.is_object()) {
        if (j.size() != 1 || !j.contains("value"))
            return refuse(set_bad_payload, "a JSON object must be {\"value\": ...}");
        j = nlohmann::json(j["value"]);
    }
    if (!(j.is_number() || j.is_boolean()))
        return refuse(set_wrong_value, std::string(tag_type_name(a)) + " takes " +
                                           (tag_value_kind(a) == value_kind::boolean ? "true or false"
                                                                                     : "a number"));
    return from_json(j, a);
}
