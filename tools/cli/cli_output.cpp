/*
 * Renders data bytes as one line of text and failures as one line on a stream. format_data follows
 * req.format, while report_failure follows req.json_errors, a flag of its own. The strings come
 * back without a line end; report_failure adds one itself.
 */
#include "cli_output.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace {

std::string hex_bytes(const uint8_t* data, int count)
{
    std::string s;
    char b[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(b, sizeof b, "%02x", data[i]);
        if (i) s += ' ';
        s += b;
    }
    return s;
}

std::string words(const uint8_t* data, int count)
{
    std::string s;
    char w[8];
    // The high byte comes first: 12 ab becomes 0x12ab. The bound keeps data[i + 1] inside count,
    // so a single last byte is not printed.
    for (int i = 0; i + 1 < count; i += 2) {
        std::snprintf(w, sizeof w, "0x%02x%02x", data[i], data[i + 1]);
        if (i) s += ' ';
        s += w;
    }
    return s;
}

}  // namespace

std::string format_data(const cli_request& req, const uint8_t* data, int count)
{
    switch (req.format) {
    case cli_format::hex:
    case cli_format::printed: return hex_bytes(data, count);
    case cli_format::words: return words(data, count);
    case cli_format::json:
    case cli_format::bytes: break;
    }
    // Built by hand: only numbers and fixed words go in, so nothing needs escaping.
    std::string s = std::string("{\"type\":\"") + (req.block_type == 'X' ? "DX" : "DB") +
                    "\",\"db\":" + std::to_string(req.db) + ",\"cpu\":" + std::to_string(req.cpu) +
                    ",\"start\":" + std::to_string(req.start) + ",\"count\":" +
                    std::to_string(count) + ",\"data\":[";
    for (int i = 0; i < count; ++i) {
        if (i) s += ',';
        s += std::to_string(data[i]);
    }
    return s + "]}";
}

std::string format_failure_json(const cli_failure& f)
{
    nlohmann::ordered_json j;
    // ordered_json keeps the keys in the order they are set here.
    j["error"] = f.message;
    j["code"] = f.has_code ? nlohmann::ordered_json(f.code) : nullptr;
    j["text"] = f.has_code ? nlohmann::ordered_json(f.text) : nullptr;
    // Texts come from the command line and the library: no byte may stop the line.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The message is passed as an argument, not as the format, so a '%' in it prints as it stands.
void report_failure(const cli_request& req, const cli_failure& f, FILE* err)
{
    if (req.json_errors)
        std::fprintf(err, "%s\n", format_failure_json(f).c_str());
    else
        std::fprintf(err, "qxcli: %s\n", f.message.c_str());
}
