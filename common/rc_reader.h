// The rc-file reader: line pieces, tokens, the block states, the common
// keywords and the table of every keyword of the system. A server's own
// keywords (from its profile) take precedence over the system table's entry
// of the same name, so the reader itself never changes.
#pragma once

#include <sys/types.h>

#include <cstdio>

#include "access_map.h"
#include "rc_tokens.h"

#include "rc_target.h"

inline constexpr int rc_line_piece = rc_piece_len;

extern int rc_line_number;  // lines read so far by rc_read

enum rc_block_state { RC_OUTSIDE = 0, RC_IPBLOCK = 1, RC_SIMBLOCK = 2 };
extern rc_block_state rc_state;
extern int rc_ip_cpu;  // CPU number of the open IPBLOCK, -1 without one

// A keyword handler gets the parsed line and returns 0 for a good or
// skipped line, -1 for a bad one.
using rc_handler = int (*)(const rc_parsed_line& line);
struct rc_keyword {
    const char* name;
    rc_handler handler;
};
// The server's own table (its profile's keywords); replaces earlier ones.
// n entries. The table must stay alive while the file is read.
void rc_register_keywords(const rc_keyword* table, int n);

int rc_read(FILE* f);  // reads to the end and closes f; 0 when every line was good
int rc_line(const char* line);
// Echo of an accepted setting; value and unit may be null. Callers guard it
// with Debuglevel > 0.
void rc_echo(const char* label, const char* value, const char* unit);
// Report of a bad line; every argument may be null (no line: only the
// second row). Returns -1.
int rc_error(const rc_parsed_line* line, const char* what, const char* value, const char* extra);

// Helpers for keyword handlers.
// Decimal value in the manner of strtol ("12ms" is 12, "x" is 0).
long rc_number(const char* token);
// "ON" -> true, "OFF" -> false; false when neither (out unchanged).
bool rc_on_off(const char* token, bool* out);

// The system's default handlers, exported so that a server's own handler
// can do its part and then call them.
int rc_skip(const rc_parsed_line& line);               // accepted, no echo
int rc_default_ipblock(const rc_parsed_line& line);    // checks CPU and BEGIN, opens the block
int rc_default_end(const rc_parsed_line& line);        // closes the open block, or reports
int rc_default_simblock(const rc_parsed_line& line);   // echoes "block ignored", opens the block
int rc_default_sim_keyword(const rc_parsed_line& line);  // GENDB/DELDBS: skip inside a SIMBLOCK
int rc_default_restricted_access(const rc_parsed_line& line);
int rc_default_access(const rc_parsed_line& line);
int rc_kw_baud(const rc_parsed_line& line);            // checks and stores BAUD
// RESTRICTED_ACCESS / ACCESS on a given map, with their echoes; 0 or -1.
// They do not look at the block state nor at rc_restricted_given.
int rc_restrict_map(access_map* map);
int rc_access_map(const rc_parsed_line& line, access_map* map);
// Evaluates the grants of an ACCESS line into map; 0 good, -1 bad (reported).
int rc_access_line(const rc_parsed_line& line, access_map* map);

// Set by the command line and the start-up, not by rc_settings_reset.
extern char rc_file_name[512];     // "./qx512.rc" until the command line names one
extern char pwd_dir[512];          // PWD, or "."

// Common settings with their start values (rc_settings_reset restores them,
// together with Debuglevel, the block state and server_access).
extern int rc_clientdebug;
extern bool rc_iodebug;
extern char rc_port[128];          // "/dev/ttyS1"
extern char rc_shmname[512];       // resolved key file; empty when SHMNAME not given
extern long rc_shmkey;             // SHMKEY, 0 when not given: the key comes from the key file
extern bool rc_lockfile_ign;
extern int rc_maxtrans;            // 1000
// Permissions of the segment and the lock file; -1 when not given (0666,
// 0664 and the server's own group then).
extern int rc_shm_mode;
extern long rc_shm_group;
extern int rc_lock_mode;
extern bool rc_restricted_given;
extern access_map server_access;   // the one map of the serial servers and the simulator

// Serial line settings; every server tests and stores them, only
// qx512_server (and partly qx511_server) acts on them.
extern int rc_baud;                // 9600
extern char rc_parity;             // 'E' (start value), 'O' or 'N'
extern char rc_flow;               // 'Y' RTS/CTS, 'N' none (start value)
extern int rc_zvz;                 // 220 ms
extern int rc_qvz;                 // 2000 ms
extern int rc_bwz;                 // 4000 ms
extern int rc_mmode;               // 0
extern int rc_tds;                 // 6
extern int rc_tdr;                 // 6
extern bool rc_bcc;                // true
extern bool rc_mpi2qx;             // false
extern bool rc_enable_db0;         // false

void rc_settings_reset();
// Key file: SHMNAME when given, else PORT.
const char* rc_key_file();
// The segment's key by the rc-file's settings (SHMKEY, else the key file).
key_t rc_segment_key_in_force();
