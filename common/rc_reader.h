// The rc-file reader: line pieces, tokens, the block states, the common
// keywords and the table of every keyword of the system. A server plugs in
// its own keywords with rc_register_keywords; they take precedence over the
// system table's entry of the same name, so the reader itself never changes.
#pragma once

#include <cstdio>

#include "access_map.h"

inline constexpr int rc_line_piece = 509;   // characters read per line piece
inline constexpr int rc_max_tokens = 20;
inline constexpr int rc_token_width = 128;  // a token holds at most 127 characters

// Process-wide token table; slots past the current line's tokens keep the
// tokens of earlier lines.
extern char rc_token[rc_max_tokens][rc_token_width];
extern int rc_token_count;  // tokens of the current line
extern int rc_line_number;

enum rc_block_state { RC_OUTSIDE = 0, RC_IPBLOCK = 1, RC_SIMBLOCK = 2 };
extern rc_block_state rc_state;
extern int rc_ip_cpu;  // CPU number of the open IPBLOCK

// A keyword handler gets the whole line (tokens are in rc_token) and
// returns 0 for a good or skipped line, -1 for a bad one.
using rc_handler = int (*)(const char* line);
struct rc_keyword {
    const char* name;
    rc_handler handler;
};
// The server's own table; replaces earlier registrations. n entries.
void rc_register_keywords(const rc_keyword* table, int n);

int rc_read(FILE* f);  // reads to the end and closes f; 0 when every line was good
int rc_line(const char* line);
void rc_echo(const char* label, const char* value, const char* unit);
int rc_error(const char* line, const char* what, const char* value, const char* extra);

// Common settings with their start values (rc_settings_reset restores them).
extern char rc_file_name[512];     // "./qx512.rc" until the command line names one
extern char pwd_dir[512];          // PWD, or "."
extern int rc_clientdebug;
extern bool rc_iodebug;
extern char rc_port[128];          // "/dev/ttyS1"
extern char rc_shmname[512];       // resolved key file; empty when SHMNAME not given
extern bool rc_lockfile_ign;
extern int rc_maxtrans;            // 1000
extern bool rc_restricted_given;
extern access_map server_access;   // the one map of the serial servers and the simulator
void rc_settings_reset();
// Key file: SHMNAME when given, else PORT.
const char* rc_key_file();
