// What one qxcli run is asked to do, as read from its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class cli_verb { fetch, write, poll, info };
enum class cli_format { hex, words, json };
enum class cli_lang { en, de };

struct cli_request {
    std::string rc_file;
    cli_verb verb = cli_verb::info;
    char block_type = 'D';  // 'D' for DB, 'X' for DX
    unsigned db = 0;
    int start = 0;  // bytes
    int count = 0;  // bytes (fetch and poll)
    unsigned cpu = 0;
    cli_format format = cli_format::hex;
    bool value_bytes = false;  // write: values are bytes, not 16-bit words
    bool data_from_stdin = false;
    std::vector<uint8_t> data;  // write: the bytes to write
    int every_ms = 1000;        // poll period
    long poll_count = 0;        // poll: data sets to print, 0 until stopped
    int timeout_s = 5;
    cli_lang lang = cli_lang::en;
};

// Highest byte address plus one that a job may reach.
inline constexpr int cli_max_end = 65535;
inline constexpr int cli_max_count = 65534;
