/*
 * Works in one pass that leaves the input unchanged, skipping separators and then copying a
 * bounded run of other characters.
 */
#include "rc_tokens.h"

#include <cstring>

void rc_tokenize(const char* raw, int number, rc_parsed_line* out)
{
    out->raw = raw ? raw : "";
    out->number = number;
    out->count = 0;
    const char* p = out->raw;
    while (out->count < rc_max_tokens) {
        p += std::strspn(p, rc_separators);
        if (*p == '\0') break;
        size_t len = std::strcspn(p, rc_separators);
        size_t keep = len < static_cast<size_t>(rc_token_width - 1) ? len : static_cast<size_t>(rc_token_width - 1);
        std::memcpy(out->tokens[out->count], p, keep);
        out->tokens[out->count][keep] = '\0';
        ++out->count;
        // Advances by len, not keep, so the cut tail of a long token does not become the next one.
        p += len;
    }
}
