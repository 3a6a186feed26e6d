// The table of the 16 PLC links: one record per CPU number with the PLC's
// definition from the rc-file and its two connection records.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <ctime>

#include "access_map.h"
#include "tcp_rfc1006_state.h"
#include "tcp_s7_state.h"
#include "tick_timer.h"

inline constexpr int ipag_max_plcs = 16;
inline constexpr int conn_data_size = 66560;
inline constexpr int conn_tel_size = 5120;

// Link kinds as the segment's link_status entry shows them.
enum link_kind_code : uint8_t { LINK_TCP_NATIVE = 0, LINK_RFC1006 = 1, LINK_S7COM = 2, LINK_UNDEFINED = 255 };

// Job states of a connection (flnk.cmd).
enum : int32_t {
    FLNK_UNUSED = -1,
    FLNK_IDLE = 1,
    FLNK_WRITE = 2,
    FLNK_FETCH = 3,
    FLNK_CLOCK = 5,
    FLNK_LIFE = 10,
    FLNK_WRITE_DONE = 12,
    FLNK_FETCH_DONE = 13,
    FLNK_CLOCK_DONE = 15,
};

// Connection states (stat) below the protocol's own states.
enum : int32_t {
    ST_NO_SOCKET = -100,
    ST_RECONNECT = 0,
    ST_NONBLOCK = 20,
    ST_CONNECTING = 30,
    ST_CONNECT_PAUSE = 32,
    ST_TCP_CONNECTED = 35,
    ST_CLOSE = 90,
    ST_CLOSE_PAUSE = 95,
    ST_PAUSING = 96,
    ST_IDLE = 100,
    ST_SENDING = 110,
    ST_SENDING_TPDUS = 115,
    ST_CR_BUILD = 50,
    ST_CR_SEND = 55,
    ST_CC_RECV = 60,
    ST_S7_SETUP_BUILD = 70,
    ST_S7_SETUP_SEND = 75,
    ST_S7_SETUP_RECV = 80,
    ST_S7_NEXT = 113,
    ST_RECV_ACK = 120,
    ST_RECV_FIRST_DT = 135,
    ST_RECV_DT_PREFIX = 136,
    ST_RECV_DT_DATA = 137,
    ST_RECV_DATA = 130,
    ST_DISCARD = 140,
    ST_LIFE_SEND = 150,
};

// A connection's state (stat). Every change passes through here, where a
// test may watch them; the broken-pipe handler changes it too, so a
// watcher must be async-signal-safe.
using conn_state_watcher = void (*)(const void* state, int32_t from, int32_t to);
extern conn_state_watcher conn_state_watch;

struct conn_state {
    volatile int32_t value;
    operator int32_t() const { return value; }
    conn_state& operator=(int32_t next)
    {
        if (conn_state_watch) conn_state_watch(this, value, next);
        value = next;
        return *this;
    }
};

struct link_kind;

// The ISO connect of RFC1006 and S7-COM connections (ST_TCP_CONNECTED..ST_CC_RECV).
struct iso_connect_state {
    char local_tsap[17];
    char remote_tsap[17];
    uint8_t partner_in_setup;  // the PLC's other connection has its request out
};

struct conn_job {
    int32_t cmd;
    int32_t db_nr;
    int32_t start;   // bytes as the job gave them
    int32_t length;  // bytes
    int32_t result;
};

struct ip_conn {
    int32_t prio_found, prio_next, scan_next, current;
    uint16_t simatic_type;
    const link_kind* kind;
    iso_connect_state iso_connect;
    uint8_t ask_partner;
    uint8_t partner_asked;
    int8_t attempts;
    conn_job flnk;
    conn_state stat;
    int32_t cmd_rdy;
    char host[256];
    sockaddr_in addr;
    int32_t remote_port;
    int32_t local_port;
    int32_t fd;
    int32_t send_timeout_ms;
    int32_t recv_timeout_ms;
    int32_t resp_timeout_ms;
    int32_t poll_pause_ms;
    int32_t retry_pause_ms;
    tick_timer pause_timer;
    tick_timer xfer_timer;
    int64_t xfer_pause_since_ms;  // monotonic ms when the transfer's short pause began
    int32_t xfer_state;
    uint8_t xfer_eof;  // the receive pauses after the end of the stream, not for lack of data
    int32_t xfer_left, xfer_done, xfer_tries;
    // Bytes past the end of the last receive that its recv took along (a
    // fetch's data behind its acknowledgement); the next receive begins with them.
    int32_t xfer_ahead;
    // An answer gathered over several receive steps (DTs, S7 chunks) runs
    // against this one deadline, which no step restarts.
    tick_timer gather_timer;
    tick_timer life_timer;
    int32_t life_delay;
    tick_timer idle_timer;
    int32_t idle_close_ms;
    uint8_t* data;
    uint8_t* tel;
    int32_t tel_len;
    int32_t prev_stat;
    rfc1006_link_state iso_state;  // RFC 1006 and S7-COM links
    s7_link_state s7_state;        // S7-COM links
    // What the wait at the end of the last pass saw on the socket.
    uint8_t seen_input;
    uint8_t seen_room;
};

// The TSAPs an rc-file block gives the ISO kinds: a text per connection
// on RFC1006 links, two bytes for the one connection on S7-COM links.
struct plc_tsaps {
    char local_tsap_write[17];
    char remote_tsap_write[17];
    char local_tsap_fetch[17];
    char remote_tsap_fetch[17];
    uint8_t local_s7_tsap[2];
    uint8_t remote_s7_tsap[2];
};

struct ipag_plc {
    uint16_t defined;
    char plc_name[128];
    uint16_t simatic_type;  // 0 S5, 1 S7
    link_kind_code link_type;  // LINK_TYPE (TCP native until given)
    uint8_t send_receive;
    plc_tsaps tsaps;
    int32_t remote_port;
    int32_t local_port;
    ip_conn ipwrite;
    ip_conn ipfetch;
    access_map plc_access;
    time_t time_up, time_down;
    bool announced;
    bool host_unresolved;  // the last lookup of plc_name failed (logged once)
};

extern ipag_plc ipag_table[ipag_max_plcs];
extern int ipag_definitions;     // PLCs defined while the rc-file was read
extern bool ipag_sequential;     // SEQUENCIAL_CONNECT

void ipag_reset(ipag_plc* plc, int cpu);
void ipag_reset_all();
link_kind_code ipag_link_kind(const ipag_plc& plc);
