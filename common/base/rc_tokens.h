// One rc-file line split into its tokens: the one tokenizer of the servers,
// the client library and the monitor. It depends on nothing but the C
// library, so the client and the tools can use it without the server core.
#pragma once

inline constexpr int rc_max_tokens = 20;
inline constexpr int rc_token_width = 128;  // a token holds at most 127 characters
inline constexpr const char* rc_separators = " \t\n,;";

struct rc_parsed_line {
    const char* raw;  // the line as read, trailing blanks trimmed
    int number;       // line number in its file, 1 for the first
    int count;        // tokens of this line
    char tokens[rc_max_tokens][rc_token_width];

    // Token i, or null when the line has fewer tokens.
    const char* arg(int i) const { return (i >= 0 && i < count) ? tokens[i] : nullptr; }
    const char* keyword() const { return count > 0 ? tokens[0] : ""; }
    // Empty lines and comments carry nothing for any reader.
    bool is_blank_or_comment() const { return count == 0 || tokens[0][0] == '#'; }
};

// Splits raw at the separators into out; tokens past 20 are dropped and
// each is cut to 127 characters, so a line of any length is safe.
void rc_tokenize(const char* raw, int number, rc_parsed_line* out);
