#include "cli_output.h"

#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "segment_layout.h"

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
    for (int i = 0; i + 1 < count; i += 2) {
        std::snprintf(w, sizeof w, "0x%02x%02x", data[i], data[i + 1]);
        if (i) s += ' ';
        s += w;
    }
    return s;
}

// Text of a fixed header field: up to the NUL, trailing blanks dropped,
// only printable characters (the header belongs to another process).
std::string field_text(const char* field, size_t size)
{
    std::string s;
    for (size_t i = 0; i < size && field[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        s += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '?';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

const char* link_kind_name(uint8_t kind)
{
    switch (kind) {
    case 0: return "tcp";
    case 1: return "rfc1006";
    case 2: return "s7";
    default: return "undefined";
    }
}

}  // namespace

std::string format_data(const cli_request& req, const uint8_t* data, int count)
{
    switch (req.format) {
    case cli_format::hex: return hex_bytes(data, count);
    case cli_format::words: return words(data, count);
    case cli_format::json:
    case cli_format::bytes: break;
    }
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

std::string format_info(const void* header, const char* library_version, cli_format format)
{
    shm_header h{};
    std::memcpy(&h, header, offsetof(shm_header, current_job));
    std::string name = field_text(h.server_name, sizeof h.server_name);
    std::string version = field_text(h.server_version, sizeof h.server_version);
    std::string date = field_text(h.server_date, sizeof h.server_date);
    int links = h.max_links > shm_max_links ? shm_max_links : h.max_links;
    if (format == cli_format::json) {
        std::string s = "{\"server\":\"" + name + "\",\"version\":\"" + version + "\",\"date\":\"" +
                        date + "\",\"pid\":" + std::to_string(h.server_pid) +
                        ",\"max_links\":" + std::to_string(h.max_links) + ",\"library\":\"" +
                        library_version + "\",\"links\":[";
        bool first = true;
        for (int i = 0; i < links; ++i) {
            const link_status_entry& l = h.link_status[i];
            if (l.link_kind == 255) continue;
            s += std::string(first ? "" : ",") + "{\"cpu\":" + std::to_string(i) + ",\"kind\":\"" +
                 link_kind_name(l.link_kind) + "\",\"write_jobs\":" + std::to_string(l.write_jobs) +
                 ",\"fetch_jobs\":" + std::to_string(l.fetch_jobs) + "}";
            first = false;
        }
        return s + "]}\n";
    }
    std::string s = "server:  " + name + "\nversion: " + version + "\ndate:    " + date +
                    "\npid:     " + std::to_string(h.server_pid) +
                    "\nlinks:   " + std::to_string(h.max_links) + "\nlibrary: " + library_version +
                    "\n";
    for (int i = 0; i < links; ++i) {
        const link_status_entry& l = h.link_status[i];
        if (l.link_kind == 255) continue;
        s += "link " + std::to_string(i) + ": " + link_kind_name(l.link_kind) + ", " +
             std::to_string(l.write_jobs) + " writes, " + std::to_string(l.fetch_jobs) + " fetches\n";
    }
    return s;
}

std::string format_failure_json(const cli_failure& f)
{
    nlohmann::ordered_json j;
    j["error"] = f.message;
    j["code"] = f.has_code ? nlohmann::ordered_json(f.code) : nullptr;
    j["text"] = f.has_code ? nlohmann::ordered_json(f.text) : nullptr;
    // Texts come from the command line and the library: no byte may stop the line.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
