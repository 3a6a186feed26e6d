// What goes on the wire of the broker: value messages, write results, and
// the parse of a /set payload. Pure functions over strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge_config.h"
#include "tag_types.h"

// The bridge's own result codes for writes refused before any job; they
// never reach a segment, so they sit below the job result table.
inline constexpr int set_not_writable = -71;  // as the access map's refusal
inline constexpr int set_bad_payload = -110;
inline constexpr int set_wrong_value = -111;
inline constexpr int set_too_long = -112;
inline constexpr int set_retained = -113;
inline constexpr int set_written = 2;  // retval of a finished write

// "2026-01-16T09:30:00.123Z" for milliseconds since 1970.
std::string iso8601_ms(int64_t ms);
// The value alone: true/false, whole numbers, REAL in the shortest form
// that reads back as the same float.
std::string value_text(const tag_value& v);
// The payload of a tag's topic: JSON {"value","ts","quality","code","text"}
// or, plain, the value alone (or "bad CODE TEXT").
std::string value_payload(payload_form form, bool good, const tag_value& v, int code,
                          const std::string& text, int64_t ts_ms);
// {"code":N,"text":"..."} on the tag's result topic.
std::string result_payload(int code, const std::string& text);

struct set_request {
    bool ok = false;
    tag_value value;
    int code = 0;       // set_... when refused
    std::string error;  // why
};

// A /set payload for tag a: JSON ({"value": x} or a bare value) or plain
// text; checked against the tag's type and range. Never reads past len.
set_request parse_set_payload(const char* data, size_t len, size_t max_len, const tag_address& a);
