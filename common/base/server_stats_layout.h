/* The statistics area every server keeps beside its segment: a second
 * System V segment under ftok(key file, 'S'), so it can never meet the
 * segment's key (project id 'A') and two servers' areas differ exactly as
 * their segments do. Only the server writes it (relaxed stores, one
 * writer); readers attach it read-only. Every counter only grows while the
 * server runs; a restart is told by server_pid and start_time_ns.
 * The layout is plain C so C programs and Python's ctypes read it too. */
#ifndef QX_SERVER_STATS_LAYOUT_H
#define QX_SERVER_STATS_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#define QX_STATS_PROJECT_ID 'S'
#define QX_STATS_MAGIC 0x51585354u /* "QXST" */
#define QX_STATS_LAYOUT_VERSION 1u
#define QX_STATS_COMMANDS 8
#define QX_STATS_BOUNDS 21                    /* upper bounds of the histogram */
#define QX_STATS_BUCKETS (QX_STATS_BOUNDS + 1) /* the last one is above 60 s */
#define QX_STATS_CODES 256                    /* retval as an unsigned byte */
#define QX_STATS_PLCS 16
#define QX_STATS_HAS_LINE 1u /* a serial server: the line totals mean something */

/* Latency buckets in nanoseconds: 10 us .. 60 s in steps of 1, 2, 5. */
static const uint64_t qx_stats_bound_ns[QX_STATS_BOUNDS] = {
    10000ull,      20000ull,      50000ull,      100000ull,      200000ull,     500000ull,
    1000000ull,    2000000ull,    5000000ull,    10000000ull,    20000000ull,   50000000ull,
    100000000ull,  200000000ull,  500000000ull,  1000000000ull,  2000000000ull, 5000000000ull,
    10000000000ull, 20000000000ull, 60000000000ull};

/* The one table of job commands the figures are kept by. */
static const uint8_t qx_stats_command_code[QX_STATS_COMMANDS] = {1, 21, 2, 22, 3, 5, 4, 0};
static const char* const qx_stats_command_name[QX_STATS_COMMANDS] = {
    "fetch", "prio_fetch", "write", "prio_write", "poll", "set_time", "clock_record", "other"};

/* Slot of a job command; commands outside the table count as "other". */
static inline int qx_stats_command_slot(uint8_t command)
{
    int k;
    for (k = 0; k < QX_STATS_COMMANDS - 1; ++k)
        if (qx_stats_command_code[k] == command) return k;
    return QX_STATS_COMMANDS - 1;
}

/* Bucket of a latency: the first bound it does not exceed. */
static inline int qx_stats_bucket(uint64_t ns)
{
    int k;
    for (k = 0; k < QX_STATS_BOUNDS; ++k)
        if (ns <= qx_stats_bound_ns[k]) return k;
    return QX_STATS_BOUNDS;
}

struct qx_stats_command {
    uint64_t started;
    uint64_t latency_sum_ns;             /* of the ended jobs */
    uint64_t buckets[QX_STATS_BUCKETS];  /* per bucket, not cumulative */
    uint64_t ended[QX_STATS_CODES];      /* by retval as an unsigned byte */
};

/* One PLC of qxtcp_server. */
struct qx_stats_link {
    uint64_t connects;
    uint64_t disconnects;
    int64_t last_change_ns; /* wall clock; 0: never changed */
    uint32_t up;            /* 1 connected */
    uint32_t defined;       /* 1 the rc-file defines this CPU */
    char plc[64];           /* the PLC's host name or address */
};

/* Line-quality totals of the serial servers; they never roll over. */
struct qx_stats_line {
    uint64_t sent;
    uint64_t send_errors;
    uint64_t received;
    uint64_t receive_errors;
};

struct qx_stats_area {
    uint32_t magic;          /* QX_STATS_MAGIC, written last at start-up */
    uint32_t layout_version; /* QX_STATS_LAYOUT_VERSION */
    uint32_t area_size;      /* sizeof(struct qx_stats_area) */
    int32_t server_pid;
    int64_t start_time_ns;   /* wall clock */
    char server_name[16];    /* "qxx_sim", ... */
    char version[16];        /* "V 5.1.5" */
    uint32_t max_links;      /* 16 for qxtcp_server, else 0 */
    uint32_t flags;          /* QX_STATS_HAS_LINE */
    uint64_t bytes_from_plc; /* data of ended fetches and polls */
    uint64_t bytes_to_plc;   /* data of ended writes and clock jobs */
    struct qx_stats_line line;
    struct qx_stats_link links[QX_STATS_PLCS];
    struct qx_stats_command commands[QX_STATS_COMMANDS];
};

#ifdef __cplusplus
#define QX_STATS_ASSERT(c, m) static_assert(c, m)
#else
#define QX_STATS_ASSERT(c, m) _Static_assert(c, m)
#endif
QX_STATS_ASSERT(sizeof(struct qx_stats_command) == 2240, "command figures");
QX_STATS_ASSERT(sizeof(struct qx_stats_link) == 96, "link figures");
QX_STATS_ASSERT(sizeof(struct qx_stats_line) == 32, "line figures");
QX_STATS_ASSERT(offsetof(struct qx_stats_area, server_pid) == 12, "server_pid");
QX_STATS_ASSERT(offsetof(struct qx_stats_area, start_time_ns) == 16, "start_time_ns");
QX_STATS_ASSERT(offsetof(struct qx_stats_area, server_name) == 24, "server_name");
QX_STATS_ASSERT(offsetof(struct qx_stats_area, version) == 40, "version");
QX_STATS_ASSERT(offsetof(struct qx_stats_area, max_links) == 56, "max_links");
QX_STATS_ASSERT(offsetof(struct qx_stats_area, bytes_from_plc) == 64, "bytes_from_plc");
QX_STATS_ASSERT(offsetof(struct qx_stats_area, line) == 80, "line");
QX_STATS_ASSERT(offsetof(struct qx_stats_area, links) == 112, "links");
QX_STATS_ASSERT(offsetof(struct qx_stats_area, commands) == 1648, "commands");
QX_STATS_ASSERT(sizeof(struct qx_stats_area) == 19568, "area");
QX_STATS_ASSERT(sizeof(struct qx_stats_area) % 8 == 0, "read in 64-bit words");
#undef QX_STATS_ASSERT

#endif
