// Pieces of the fetch/write exchange that TCP native and RFC 1006 links
// share: the request header, the clock record, the idle drain, the ends
// of a failed exchange and the life telegram's send.
#pragma once

#include <cstdint>

#include "tcp_link_table.h"

inline constexpr int32_t fw_clock_record_size = 10;

// The 16-byte request header at tel + at; tel_len = at + 16.
void fw_put_request(ip_conn& c, int32_t at, uint8_t opcode, int32_t db, int32_t start, int32_t length);
// The 10-byte PLC clock record of a clock job (its time mode in data).
void fw_clock_record(const ip_conn& c, uint8_t* out);
// Bytes on an idle connection answer nothing we asked; false when the
// peer closed (the connection goes to ST_CLOSE).
bool fw_drain_idle_input(ip_conn& c);
int32_t fw_write_done_cmd(const ip_conn& c);
// Close and reconnect; once the attempts are used up the job ends (-1 / -1).
void fw_fetch_failed_exchange(ip_conn& c);
void fw_write_failed_exchange(ip_conn& c);
// ST_LIFE_SEND: the life telegram in tel goes out; done_cmd ends a life
// telegram that failed.
void fw_life_send_step(ip_conn& c, int32_t done_cmd);
