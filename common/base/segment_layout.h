// The shared-memory segment: the one binding layout that servers, clients,
// the monitor and the editor meet in. Every offset is fixed like a file
// format, so each field is checked at compile time below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "result_codes.h"

#include "tick_timer.h"

inline constexpr int32_t shm_size = 4206280;
inline constexpr int32_t shm_data_size = 4194304;
inline constexpr int shm_auftr_blocks_anz = 64;
inline constexpr int32_t shm_old_size = 61128;
inline constexpr int32_t shm_buffer_size = 65536;
inline constexpr int32_t shm_max_links = 16;

// Job commands.
enum : uint8_t {
    CMD_IDLE = 0,
    CMD_FETCH = 1,
    CMD_WRITE = 2,
    CMD_POLL = 3,
    CMD_CLOCK_RECORD = 4,
    CMD_SET_TIME = 5,
    CMD_PRIO_FETCH = 21,
    CMD_PRIO_WRITE = 22,
    CMD_CLOSE = 90,
    CMD_IGNORED = 99,
    CMD_SHUTDOWN = 156,
    CMD_FREE = 255,
};

inline constexpr uint16_t hdr_mark_value = 0x4040;

struct link_status_entry {
    int64_t time_up;
    int64_t time_down;
    uint32_t write_jobs;
    uint32_t fetch_jobs;
    uint16_t write_conn_state;
    uint16_t fetch_conn_state;
    uint8_t link_kind;  // 255 undefined, 0 TCP native, 1 RFC 1006, 2 S7
    uint8_t reserved_29[27];
};

struct shm_header {
    char server_name[14];
    uint8_t reserved_14[2];
    char server_version[8];
    uint8_t reserved_24[8];
    char server_date[11];
    uint8_t reserved_43[69];
    uint16_t hdr_mark;
    uint16_t max_links;
    int32_t server_pid;
    link_status_entry link_status[shm_max_links];
    uint8_t reserved_1016[8];
    uint8_t current_job;
    uint8_t reserved_1025[515];
    int32_t request_pid;
    int32_t cf_pid;
    uint8_t com;
    int8_t com_ret;
    uint8_t ablck_nr;
    uint8_t reserved_1551;
    int32_t req_size;
    int32_t req_release_time;
    // Optional wake-ups (segment_wake.h); programs that only sleep never
    // touch them and a new segment has them at 0.
    uint32_t doorbell;        // +1 by a client after a job, close or mailbox command
    uint32_t server_waiting;  // 1 while the server is about to wait or waits
};

struct auftr_block {
    uint8_t command;
    uint8_t saccess;
    uint8_t caccess;
    int8_t retval;
    uint8_t aktiv;
    uint8_t cpu;
    char block_typ;
    uint8_t reserved_7;
    uint16_t db_nr;
    uint8_t reserved_10[2];
    int32_t start;
    int32_t count;
    uint8_t km_byte;
    uint8_t km_bit;
    uint8_t rcpu;
    uint8_t reserved_23;
    tick_timer poll_timer;
    int32_t poll_time;
    int32_t ptr;
    int32_t laenge;
    uint8_t status;
    uint8_t kstatus;
    uint8_t n_send;
    uint8_t n_send_err;
    uint8_t n_recv;
    uint8_t n_recv_err;
    uint16_t client_rings;    // ring_mark while the block's client rings after each command
    uint32_t result_seq;      // +1 by the server after it wrote retval or command
    uint32_t client_waiting;  // 1 while the block's client waits for it
    int32_t count_base;
    int32_t tot_send;
    int32_t tot_send_err;
    int32_t tot_recv;
    int32_t tot_recv_err;
    int32_t old_send;
    int32_t old_send_err;
    int32_t old_recv;
    int32_t old_recv_err;
    int32_t pid;
    int32_t release_time;
    tick_timer release_timer;
};

struct shm_snapshot {
    int32_t snap_nr;
    uint8_t shutdown_req;
    uint8_t reserved_5[3];
    auftr_block snap_block;
};

struct shm_segment {
    shm_header hdr;
    auftr_block blocks[shm_auftr_blocks_anz];
    shm_snapshot snap;
    uint8_t shm_data[shm_data_size];
};

// Job block i of the segment; i must be 0..63. (Named _at because the
// struct already carries the name auftr_block.)
inline auftr_block* auftr_block_at(shm_segment* seg, int i) { return &seg->blocks[i]; }
// Address of block i's buffer as its ptr says. Callers that cannot trust
// ptr (everything written by clients) must check it first, see ptr_is_valid.
inline uint8_t* block_buffer(shm_segment* seg, int i) { return seg->shm_data + seg->blocks[i].ptr; }
// A buffer of `len` bytes at `ptr` lies wholly inside the data area.
inline bool ptr_is_valid(int32_t ptr, int32_t len)
{
    return ptr >= 0 && len >= 0 && ptr <= shm_data_size && len <= shm_data_size - ptr;
}

// Fields shared between processes are read with acquire and written with
// release ordering so that neither side sees them cached or reordered.
template <class T>
inline T shm_load(const T& field)
{
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
template <class T, class V>
inline void shm_store(T& field, V value)
{
    __atomic_store_n(&field, static_cast<T>(value), __ATOMIC_RELEASE);
}

// Who writes what, and which store publishes it. The publishing field is
// always written with shm_store (release) as the last store of its group and
// read with shm_load (acquire), so a reader that sees it also sees the
// fields its writer stored before; those may be written plainly by their
// one writer. A field the other side may look at while it changes (flags,
// command, retval, the mailbox) always goes through the accessors.
//
//   field                              written by   published by
//   header identity, max_links         server       server_pid (start-up)
//   server_pid, current_job            server       itself
//   link_status[]                      server       itself (monitor only reads)
//   request_pid, com, req_size,        client       com (request_pid for the
//     req_release_time                                holder's pid)
//   cf_pid, com_ret, ablck_nr          server       com_ret (cf_pid at accept)
//   job parameters: cpu, block_typ,    client       command
//     db_nr, start, count, km_*, rcpu,
//     poll_time
//   caccess                            client       itself (claim)
//   saccess                            server       itself (claim)
//   aktiv, status, kstatus, counters,  server       retval, then command
//     totals, ptr, laenge, pid,
//     release_time, timers
//   retval                             server       itself; the client resets
//                                                   it to 0 under its claim
//   command                            client (job, close) / server (end of
//                                      job, release, shutdown marks)
//   snap_block                         server       snap_nr
//   snap_nr                            monitor (-1) / server (block number)
//   shutdown_req                       monitor      itself
//   doorbell, client_waiting           client       themselves (sequentially
//   server_waiting, result_seq         server         consistent, see segment_wake.h)

// A whole job block, field by field through the accessors: the monitor's
// view and the server's snapshot. Reserved bytes are left as they are.
inline void shm_copy_block(auftr_block& dst, const auftr_block& src)
{
#define QX_COPY(f) shm_store(dst.f, shm_load(src.f))
#define QX_COPY_TIMER(t) \
    QX_COPY(t.start);    \
    QX_COPY(t.end);      \
    QX_COPY(t.duration); \
    QX_COPY(t.remaining)
    QX_COPY(command);
    QX_COPY(saccess);
    QX_COPY(caccess);
    QX_COPY(retval);
    QX_COPY(aktiv);
    QX_COPY(cpu);
    QX_COPY(block_typ);
    QX_COPY(db_nr);
    QX_COPY(start);
    QX_COPY(count);
    QX_COPY(km_byte);
    QX_COPY(km_bit);
    QX_COPY(rcpu);
    QX_COPY_TIMER(poll_timer);
    QX_COPY(poll_time);
    QX_COPY(ptr);
    QX_COPY(laenge);
    QX_COPY(status);
    QX_COPY(kstatus);
    QX_COPY(n_send);
    QX_COPY(n_send_err);
    QX_COPY(n_recv);
    QX_COPY(n_recv_err);
    QX_COPY(count_base);
    QX_COPY(tot_send);
    QX_COPY(tot_send_err);
    QX_COPY(tot_recv);
    QX_COPY(tot_recv_err);
    QX_COPY(old_send);
    QX_COPY(old_send_err);
    QX_COPY(old_recv);
    QX_COPY(old_recv_err);
    QX_COPY(pid);
    QX_COPY(release_time);
    QX_COPY_TIMER(release_timer);
#undef QX_COPY_TIMER
#undef QX_COPY
}

// A private copy of a job block of the segment (reserved bytes zero).
inline auftr_block shm_read_block(const auftr_block& src)
{
    auftr_block b{};
    shm_copy_block(b, src);
    return b;
}

// ---- compile-time layout checks ----
static_assert(sizeof(tick_timer) == 32);
static_assert(sizeof(link_status_entry) == 56);
static_assert(offsetof(link_status_entry, time_down) == 8);
static_assert(offsetof(link_status_entry, write_jobs) == 16);
static_assert(offsetof(link_status_entry, fetch_jobs) == 20);
static_assert(offsetof(link_status_entry, write_conn_state) == 24);
static_assert(offsetof(link_status_entry, fetch_conn_state) == 26);
static_assert(offsetof(link_status_entry, link_kind) == 28);

static_assert(sizeof(shm_header) == 1568);
static_assert(offsetof(shm_header, server_name) == 0);
static_assert(offsetof(shm_header, server_version) == 16);
static_assert(offsetof(shm_header, server_date) == 32);
static_assert(offsetof(shm_header, hdr_mark) == 112);
static_assert(offsetof(shm_header, max_links) == 114);
static_assert(offsetof(shm_header, server_pid) == 116);
static_assert(offsetof(shm_header, link_status) == 120);
static_assert(offsetof(shm_header, current_job) == 1024);
static_assert(offsetof(shm_header, request_pid) == 1540);
static_assert(offsetof(shm_header, cf_pid) == 1544);
static_assert(offsetof(shm_header, com) == 1548);
static_assert(offsetof(shm_header, com_ret) == 1549);
static_assert(offsetof(shm_header, ablck_nr) == 1550);
static_assert(offsetof(shm_header, req_size) == 1552);
static_assert(offsetof(shm_header, req_release_time) == 1556);
static_assert(offsetof(shm_header, doorbell) == 1560);
static_assert(offsetof(shm_header, server_waiting) == 1564);

static_assert(sizeof(auftr_block) == 160);
static_assert(offsetof(auftr_block, client_rings) == 74);
static_assert(offsetof(auftr_block, command) == 0);
static_assert(offsetof(auftr_block, saccess) == 1);
static_assert(offsetof(auftr_block, caccess) == 2);
static_assert(offsetof(auftr_block, retval) == 3);
static_assert(offsetof(auftr_block, aktiv) == 4);
static_assert(offsetof(auftr_block, cpu) == 5);
static_assert(offsetof(auftr_block, block_typ) == 6);
static_assert(offsetof(auftr_block, db_nr) == 8);
static_assert(offsetof(auftr_block, start) == 12);
static_assert(offsetof(auftr_block, count) == 16);
static_assert(offsetof(auftr_block, km_byte) == 20);
static_assert(offsetof(auftr_block, km_bit) == 21);
static_assert(offsetof(auftr_block, rcpu) == 22);
static_assert(offsetof(auftr_block, poll_timer) == 24);
static_assert(offsetof(auftr_block, poll_time) == 56);
static_assert(offsetof(auftr_block, ptr) == 60);
static_assert(offsetof(auftr_block, laenge) == 64);
static_assert(offsetof(auftr_block, status) == 68);
static_assert(offsetof(auftr_block, kstatus) == 69);
static_assert(offsetof(auftr_block, n_send) == 70);
static_assert(offsetof(auftr_block, n_send_err) == 71);
static_assert(offsetof(auftr_block, n_recv) == 72);
static_assert(offsetof(auftr_block, n_recv_err) == 73);
static_assert(offsetof(auftr_block, result_seq) == 76);
static_assert(offsetof(auftr_block, client_waiting) == 80);
static_assert(offsetof(auftr_block, count_base) == 84);
static_assert(offsetof(auftr_block, tot_send) == 88);
static_assert(offsetof(auftr_block, tot_send_err) == 92);
static_assert(offsetof(auftr_block, tot_recv) == 96);
static_assert(offsetof(auftr_block, tot_recv_err) == 100);
static_assert(offsetof(auftr_block, old_send) == 104);
static_assert(offsetof(auftr_block, old_send_err) == 108);
static_assert(offsetof(auftr_block, old_recv) == 112);
static_assert(offsetof(auftr_block, old_recv_err) == 116);
static_assert(offsetof(auftr_block, pid) == 120);
static_assert(offsetof(auftr_block, release_time) == 124);
static_assert(offsetof(auftr_block, release_timer) == 128);

static_assert(sizeof(shm_snapshot) == 168);
static_assert(offsetof(shm_snapshot, shutdown_req) == 4);
static_assert(offsetof(shm_snapshot, snap_block) == 8);

static_assert(offsetof(shm_segment, hdr) == 0);
static_assert(offsetof(shm_segment, blocks) == 1568);
static_assert(offsetof(shm_segment, blocks) + 160 * 63 == 1568 + 10080);
static_assert(offsetof(shm_segment, snap) == 11808);
static_assert(offsetof(shm_segment, snap) + offsetof(shm_snapshot, shutdown_req) == 11812);
static_assert(offsetof(shm_segment, snap) + offsetof(shm_snapshot, snap_block) == 11816);
static_assert(offsetof(shm_segment, shm_data) == 11976);
static_assert(sizeof(shm_segment) == shm_size);
static_assert(shm_size == 11976 + shm_data_size);
static_assert(shm_old_size == 11976 + 49152);
static_assert(shm_data_size == shm_auftr_blocks_anz * shm_buffer_size);
