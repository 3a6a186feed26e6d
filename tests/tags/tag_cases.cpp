/*
 * Parses the JSON table of cases into plain structs on the first call; later calls share that one
 * copy by const reference. The hex helpers turn the table's byte texts into bytes and back, so
 * that tests can compare bytes as readable strings.
 */
#include "tag_cases.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

std::vector<uint8_t> from_hex(const std::string& hex)
{
    std::vector<uint8_t> out;
    // Takes digits in pairs, so a last odd one is dropped: "0A1" gives the single byte 0x0A.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string to_hex(const uint8_t* p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02X", p[i]), s += b;
    return s;
}

std::vector<uint8_t> tag_case::bytes() const { return from_hex(bytes_hex); }

const tag_cases& load_tag_cases()
{
    static tag_cases all = [] {
        std::ifstream in(std::string(QX_SOURCE_DIR) + "/tests/tags/cases.json");
        nlohmann::json j = nlohmann::json::parse(in);
        tag_cases t;
        for (const auto& c : j["cases"]) {
            tag_case k;
            k.address = c["address"];
            k.type = c["type"];
            k.bytes_hex = c["bytes"];
            k.value = c["value"];
            k.json = c.value("json", "");
            // Without an input of its own, a case writes the same text that it expects to read
            // back.
            k.input = c.value("input", k.value);
            k.block = c.value("block", "D");
            k.byte = c.value("byte", -1);
            k.plain_lossy = c.value("plain_lossy", false);
            t.cases.push_back(k);
        }
        // The three lists share one shape; address and message have no default, while a missing
        // column becomes 0.
        auto bad = [](const nlohmann::json& list) {
            std::vector<bad_case> v;
            for (const auto& c : list)
                v.push_back({c["address"], c.value("input", ""), c.value("bytes", ""), c["message"], c.value("column", 0)});
            return v;
        };
        t.bad_addresses = bad(j["bad_addresses"]);
        t.bad_values = bad(j["bad_values"]);
        t.bad_bytes = bad(j["bad_bytes"]);
        return t;
    }();
    return all;
}
