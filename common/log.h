// The servers' one log call, its output state, and the PLC clock encoder.
#pragma once

#include <cstdint>
#include <ctime>

inline constexpr int log_message_size = 1024;

extern char server_name[50];       // program name padded to 13 characters
extern unsigned log_to_stdout;     // lines go to stdout while non-zero
extern bool log_to_file;
extern char log_file_name[1024];
extern int Debuglevel;             // rc-file DEBUG, 0..10

// Sets server_name from the program name, padded with blanks to 13.
void log_set_server_name(const char* program);
// letter: 'T', 'S', 't', 's', 'B' (others get 24 'x' in the time column).
void log_printf(int letter, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_open(const char* name);
// Back to the start state (stdout only, no file, empty file name); closes
// an open log file. For tests and re-initialisation.
void log_reset();
// Fills the 23-character local time stamp YYYY.MM.DD-HH:MM:SS.mmm (+NUL).
void log_time_stamp(char out[24]);
// 8-byte BCD DATE_AND_TIME; mode 1 standard time, 2 civil time, else UTC+mode s.
int plc_clock_bcd(uint8_t* out, int mode);
// The two halves of plc_clock_bcd: the broken-down time of `seconds` for a
// mode (0, or -1 when it cannot be converted), and the BCD layout of a
// broken-down time with its milliseconds.
int plc_clock_time(time_t seconds, int mode, struct tm* out);
void plc_clock_encode(uint8_t* out, const struct tm& t, int ms);
