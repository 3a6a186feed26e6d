// The timed send and receive steps of a connection: each call does at most
// one send or recv and returns; the caller calls again in the next pass.
#pragma once

#include <cstdint>

#include "tcp_link_table.h"

inline constexpr int32_t xfer_abort = 60;  // xfer_state set from outside: end with the time-out code

// What a transfer step came to. Each function below turns it into its
// result codes in one place (xfer_result_code).
enum class xfer_outcome : uint8_t {
    done,
    pending,          // not yet: call again in the next pass
    timed_out,        // the step's time-out, or the gathering's deadline
    refused,          // a length outside the telegram buffer
    no_socket,
    poll_failed,
    socket_failed,    // recv or send failed
    ack_malformed,    // the acknowledgement's fixed bytes are wrong
    plc_error,        // the acknowledgement carries an error number
    not_tpkt,         // the packet does not begin 03 00
    tpkt_bad_length,  // TPKT length below a DT prefix or above the limit
};

enum class xfer_op : uint8_t { send, recv, recv_ack, recv_tpkt };

// The result code of an outcome of op (done: 1; recv_tpkt's length is
// returned by xfer_recv_tpkt itself).
int xfer_result_code(xfer_op op, xfer_outcome o);

// 1 done, 0 not yet, -35 time-out or error. Sends tel[0..n).
int xfer_send(ip_conn* c, int32_t n, int32_t timeout_ms);
// 1 done, 0 not yet, -40 time-out, -1/-2/-4 socket failures. Receives
// exactly n bytes into tel.
int xfer_recv(ip_conn* c, int32_t n, int32_t timeout_ms);
// As xfer_recv, into tel from offset on.
int xfer_recv_at(ip_conn* c, int32_t offset, int32_t n, int32_t timeout_ms);
// One whole TPKT into tel, header first, both under one time-out: its
// length when complete, 0 not yet, -36 time-out, -37 not a TPKT, -45
// length below a DT prefix or above max_len (nothing past the header is
// read), -32 socket failure.
int xfer_recv_tpkt(ip_conn* c, int32_t max_len, int32_t timeout_ms);
// 1 acknowledgement without error, 0 not yet, -36 time-out, -37 malformed,
// -38 error number not 0, -1/-2/-4 socket failures. Receives offset + 16
// bytes into tel and checks the 16 from offset.
int xfer_recv_ack(ip_conn* c, int32_t offset, int32_t timeout_ms);
// As xfer_recv_ack at offset 0, but its recv may take up to `ahead` bytes
// of what follows the acknowledgement (a fetch's data), so that a reply
// that came whole is read in one call.
int xfer_recv_ack_ahead(ip_conn* c, int32_t ahead, int32_t timeout_ms);
// As xfer_recv_at from behind a 16-byte acknowledgement: n bytes at tel +
// 16, of which those xfer_recv_ack_ahead took along count as received.
int xfer_recv_behind_ack(ip_conn* c, int32_t n, int32_t timeout_ms);
// A gathering whose deadline has run out: the receive step under way (or
// the next one) ends with its time-out code.
void xfer_gather_bound(ip_conn* c);
// True while the transfer of c is in its short pause between tries.
bool xfer_wants_room(const ip_conn& c);
// True while a receive pauses after the end of the stream (the socket stays readable).
bool xfer_after_eof(const ip_conn& c);
