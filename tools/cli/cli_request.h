// What one qxcli run is asked to do, as read from its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qx_tags.h"

struct cli_verb;

// How data are printed by fetch and poll, and read by write. printed is
// write's default on standard input: any form fetch prints, told by its
// shape.
enum class cli_format { hex, words, json, bytes, printed };
enum class cli_lang { en, de };

struct cli_request {
    std::string rc_file;
    const cli_verb* verb = nullptr;
    char block_type = 'D';  // 'D' for DB, 'X' for DX
    unsigned db = 0;
    int start = 0;  // bytes
    int count = 0;  // bytes (fetch and poll)
    unsigned cpu = 0;
    cli_format format = cli_format::hex;
    bool format_given = false;  // write: its values are in format, else its default
    bool value_bytes = false;   // write --bytes
    bool data_from_stdin = false;
    std::vector<uint8_t> data;  // write: the bytes to write
    int every_ms = 1000;        // poll period
    long poll_count = 0;        // poll: data sets to print, 0 until stopped
    int timeout_s = 5;
    cli_lang lang = cli_lang::en;
    bool json_errors = false;   // --json anywhere: errors as JSON too
    std::string tags_file;                // --tags: names for the tag verbs
    std::vector<std::string> tag_items;   // read: addresses or names; write: also =VALUE
    std::vector<qx_tag> tags;             // the items' tags, resolved before attaching
    std::vector<std::string> tag_values;  // write: each tag's value text
};

// Highest byte address plus one that a job may reach.
inline constexpr int cli_max_end = 65535;
inline constexpr int cli_max_count = 65534;
