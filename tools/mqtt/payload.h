// What goes on the wire of the broker: value messages, write results, and
// the parse of a /set payload. Pure functions over strings; values are read
// and written as text by the typed tags' own formatter and parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge_config.h"
#include "publish_policy.h"
#include "qx_tags.h"

// Writes refused before any job carry the codes of the typed tags, and
// these two of the job result table.
inline constexpr int set_not_writable = -71;  // as the access map's refusal
inline constexpr int set_retained = QX_TAGS_E_ARG;

// "2026-01-16T09:30:00.123Z" for milliseconds since 1970.
std::string iso8601_ms(int64_t ms);
// A good reading of tag from its value.
tag_reading reading_of(const qx_tag& tag, const qx_tag_value& value);
// The payload of a tag's topic: JSON {"value","ts","quality","code","text"}
// or, plain, the value alone (or "bad CODE TEXT").
std::string value_payload(payload_form form, const qx_tag& tag, const tag_reading& r,
                          const std::string& text, int64_t ts_ms);
// {"code":N,"text":"..."} on the tag's result topic.
std::string result_payload(int code, const std::string& text);

struct set_request {
    bool ok = false;
    qx_tag_value value {};  // when ok; the caller frees it
    int code = 0;           // when refused
    std::string error;      // why
};

// A /set payload for tag: {"value": x}, or a bare JSON value or plain text
// as the typed tags read it; checked against the tag's type and range.
// Never reads past len; a payload above max_len is refused unread.
set_request parse_set_payload(const char* data, size_t len, size_t max_len, const qx_tag& tag);
