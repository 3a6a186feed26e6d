// The one serial port of a server process: raw 8-bit line with speed,
// parity and flow control, parity marks decoded into line errors, reads
// with a time-out in ms, writes, flush, break, reopen, and the device's own
// settings given back at close. Free of any line procedure.
#pragma once

#include <cstdint>

// Reads: a character 0..255, or one of these.
inline constexpr int serial_break = -55;        // mark sequence 0xFF 0x00 0x00
inline constexpr int serial_parity = -56;       // mark sequence 0xFF 0x00 X, X not 0
inline constexpr int serial_mark_error = -57;   // incomplete or unknown mark sequence
inline constexpr int serial_timeout = -58;      // nothing within the time given

// parity 'E', 'O' or anything else for none; flow 'Y' for RTS/CTS.
// 0, or -1 when the device cannot be opened or set up (messages printed).
int serial_open(const char* path, int baud, char parity, char flow, int trace);
// Gives the saved settings back after output drained and closes; ends the
// trace display. Harmless when nothing is open.
void serial_close();
bool serial_is_open();
// Opens the same path again (blocking mode) with the working settings.
void serial_reopen();
int serial_read_char(int timeout_ms);
void serial_write_char(uint8_t c);
int serial_write_block(const uint8_t* buf, int n);
void serial_flush_input();
void serial_send_break();

// The terminal speed code of a line speed; 0 (hang-up) for any other value.
unsigned serial_speed_code(int baud);

// Where received bytes come from. The device by default; tests of the mark
// decoding replace it by a script, since a pseudo-terminal cannot produce
// parity or break marks.
struct serial_input_source {
    // Up to n bytes into buf, waiting at most wait_ms for the first: count, 0 none.
    int (*read)(uint8_t* buf, int n, int wait_ms);
};
// null: back to the device. Drops bytes read ahead and the last read error.
void serial_set_input_source(const serial_input_source* source);
