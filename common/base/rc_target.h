// Which segment an rc-file names: the one way every program reads an
// rc-file (servers, client library, monitor, tools), the key-file rule and
// the keys of the segment and of its statistics area. One rule in one
// place, so that a server and its clients can never read one file two ways.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

#include "rc_tokens.h"

inline constexpr int rc_piece_len = 509;       // characters read per line piece
inline constexpr long rc_max_bytes = 1L << 20;  // a longer file is no rc-file

enum rc_open_result : int {
    RC_OPEN_OK = 0,
    RC_OPEN_MISSING = -1,      // cannot be examined (no such file, ...)
    RC_OPEN_DENIED = -2,       // exists but cannot be opened
    RC_OPEN_NOT_REGULAR = -3,  // a FIFO, a device, a directory, ...
    RC_OPEN_TOO_LARGE = -4,
};
// The reasons above as words for messages ("not a regular file").
const char* rc_open_text(int why);

// Opens path with flags (O_RDONLY or O_RDWR) when it is a regular file of
// at most max_bytes, without blocking on whatever it is; null and *why
// otherwise (errno kept).
FILE* regular_file_open(const char* path, int flags, long max_bytes, int* why);
// The same for an rc-file: at most rc_max_bytes.
FILE* rc_open(const char* path, int flags, int* why);

// The next line piece of f into buf: at most rc_piece_len characters up to
// and without the line feed (a longer line gives several pieces); the text
// ends at a NUL byte; trailing blanks, tabs, carriage returns and other
// control characters are removed, bytes from 0x80 up stay. False at the end.
bool rc_next_piece(FILE* f, char (&buf)[rc_piece_len + 1]);

// SHMKEY's value: decimal or 0x-hex digits only, 1..2147483646.
bool rc_shmkey_value(const char* token, long* out);
inline constexpr long rc_shmkey_max = 2147483646;

// SHMNAME's value into out: "RC" is the rc-file itself, by rc_name as it
// was given when it holds a '/' or when dir is null, else dir '/' rc_name.
void rc_shmname_resolve(char* out, size_t size, const char* value, const char* rc_name, const char* dir);

// What an rc-file says about its segment.
struct rc_target {
    char port[128];
    char shmname[512];  // resolved; empty while SHMNAME is not given
    long shmkey;        // 0 while SHMKEY is not given
};
void rc_target_reset(rc_target* t);
// A line's share of the target (PORT, SHMNAME, SHMKEY; any other keyword
// is left alone): 0, or -1 for a bad value.
int rc_target_line(rc_target* t, const rc_parsed_line& line, const char* rc_name, const char* dir);
// SHMNAME when given, else PORT.
const char* rc_target_key_file(const rc_target* t);

enum : int { RC_TARGET_BAD_LINE = -5 };
// Reads the whole file at path into t: 0, an rc_open_result, or
// RC_TARGET_BAD_LINE with the number of the first bad line in *bad_line.
int rc_target_read(const char* path, const char* dir, rc_target* t, int* bad_line);

// The segment's key: shmkey when given, else ftok(key_file, 'A'); the
// statistics area's: shmkey + 1, else ftok(key_file, 'S'). -1 when ftok
// fails (errno set).
key_t rc_segment_key(const char* key_file, long shmkey);
key_t rc_stats_key(const char* key_file, long shmkey);
