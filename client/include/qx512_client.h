/*
 * qx512_client: application programs' access to the qx servers (qxtcp_server,
 * qx512_server, qx511_server, qxx_sim) through their shared-memory segments.
 *
 * A program attaches up to QX512_MAX_SERVERS servers under numbers of its own
 * choosing (qx512m_open_shm), opens job handles on them (qx512m_open_auftr),
 * fetches and writes data-block bytes through the handles and detaches with
 * qx512m_close_shm. Results are int codes: 0 running or done, positive
 * completions (1 fetch, 2 write, 3 poll data, 4 idle), negative errors;
 * qx_errortext turns any of them into a text.
 *
 * The qxm_ job calls count start and length in 16-bit words; the byte-unit
 * calls for S7-style programs are in qx7_client.h.
 *
 * Not for use from several threads: all state lives in static storage.
 */
#ifndef QX512_CLIENT_H
#define QX512_CLIENT_H

#include <stdint.h>

#if defined(__GNUC__)
#define QX512_API __attribute__((visibility("default")))
#else
#define QX512_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QX512_MAX_SERVERS 10 /* server numbers 0..9 */
#define QX512_MAX_HANDLES 32 /* job handles 0..31 per server */
#define QX512_INFO_SIZE 1024 /* size of the qx512m_svr_info record */

/* Handle kinds (kind outputs of the control calls). */
#define QX512_KIND_NONE 0
#define QX512_KIND_FETCH 1
#define QX512_KIND_WRITE 2
#define QX512_KIND_POLL 3
#define QX512_KIND_SET_TIME 5

/* ---- result codes ----
   One numbering for every call's result and the job block's retval, by
   the names the servers use (RET_... there, QX_RET_... here); qx_errortext
   has the text of each. */
enum qx_result_code {
    QX_RET_IDLE = 4,
    QX_RET_POLL_DONE = 3,
    QX_RET_WRITE_DONE = 2,
    QX_RET_FETCH_DONE = 1,
    QX_RET_RUNNING = 0,
    QX_RET_FETCH_FAILED = -1,
    QX_RET_WRITE_FAILED = -2,
    QX_RET_POLL_FAILED = -3,
    QX_RET_BAD_BLOCK_TYPE = -4,
    QX_RET_BAD_DB = -5,
    QX_RET_BAD_START = -6,
    QX_RET_BAD_COUNT = -7,
    QX_RET_BEYOND_DB = -8,
    QX_RET_BAD_KMBIT = -9,
    QX_RET_BAD_CPU = -10,
    QX_RET_BUFFER_TOO_SMALL = -11,
    QX_RET_BAD_HANDLE = -12,
    QX_RET_BLOCK_TAKEN_BACK = -13,
    QX_RET_NOT_OPEN = -14,
    QX_RET_WRITE_NOT_FETCH = -15,
    QX_RET_BAD_CLIENT_HANDLE = -16,
    QX_RET_BAD_STEP = -17,
    QX_RET_BAD_ORDER = -18,
    QX_RET_BAD_POLL_TIME = -19,
    QX_RET_NO_CLIENT_HANDLE = -20,
    QX_RET_NO_FREE_BLOCK = -21,
    QX_RET_NO_BUFFER_SPACE = -22,
    QX_RET_NO_SUCH_DB = -23,
    QX_RET_ODD_ADDRESS = -24,
    QX_RET_ODD_LENGTH = -25,
    QX_RET_ALREADY_RUNNING = -26,
    QX_RET_PLC_NOT_DEFINED = -31,
    QX_RET_NO_CONNECTION = -32,
    QX_RET_SEND_TIMEOUT = -35,
    QX_RET_ACK_TIMEOUT = -36,
    QX_RET_ACK_HEADER_WRONG = -37,
    QX_RET_PLC_ERROR = -38,
    QX_RET_RFC_INCOMPLETE = -39,
    QX_RET_DATA_TIMEOUT = -40,
    QX_RET_RFC_CONNECT = -41,
    QX_RET_S7_CONNECT = -42,
    QX_RET_S7_PDU_TOO_SMALL = -43,
    QX_RET_S7_ERROR = -44,
    QX_RET_RFC_FORMAT = -45,
    QX_RET_BAD_SERVER = -50,
    QX_RET_RC_NOT_FOUND = -51,
    QX_RET_RC_BAD = -52,
    QX_RET_NO_SEGMENT = -53,
    QX_RET_OLD_SERVER = -54,
    QX_RET_TTY_BREAK = -55,
    QX_RET_TTY_PARITY = -56,
    QX_RET_TTY_ERROR = -57,
    QX_RET_TTY_TIMEOUT = -58,
    QX_RET_RC_NOT_READABLE = -59,
    QX_RET_SERIAL_PROTOCOL = -60,
    QX_RET_SERIAL_HEADER = -61,
    QX_RET_SERIAL_COMMAND = -62,
    QX_RET_CPU_STOP = -63,
    QX_RET_DB_LOCKED = -64,
    QX_RET_SERIAL_FOLLOW_UP = -65,
    QX_RET_SERIAL_RECV_TIMEOUT = -66,
    QX_RET_SERIAL_SEND_TIMEOUT = -67,
    QX_RET_REACTION_ERROR = -68,
    QX_RET_NO_READ_RIGHT = -70,
    QX_RET_NO_WRITE_RIGHT = -71,
    QX_RET_MPI_ADAPTER = -80,
    QX_RET_3964_OVERFLOW = -81,
    QX_RET_3964_BCC = -82,
    QX_RET_3964_BUSY = -83,
    QX_RET_3964_CONFLICT = -84,
    QX_RET_3964_ZVZ = -85,
    QX_RET_3964_BCC_TIMEOUT = -86,
    QX_RET_NO_SERVER = -98,
    QX_RET_CLIENT_TIMEOUT = -99,
    QX_RET_SHUTDOWN = -100,
};

/* What each call returns when it succeeds. */
enum qx_success_code {
    QX_OK = 0,                        /* attach, open, close, start-only calls, poll started */
    QXM_FETCH_OK = 0,                 /* qxm_fetch, qxm_fetch_prio: the words are in dest */
    QX7M_FETCH_OK = QX_RET_FETCH_DONE, /* qx7m_fetch, qx7m_fetch_prio: 1 */
    QX_WRITE_OK = QX_RET_WRITE_DONE,  /* every blocking write: 2 */
    QX_CONTROL_RUNNING = QX_RET_RUNNING,     /* control calls: job still running */
    QX_CONTROL_FETCHED = QX_RET_FETCH_DONE,  /* fetch data copied */
    QX_CONTROL_WRITTEN = QX_RET_WRITE_DONE,  /* written */
    QX_CONTROL_POLLED = QX_RET_POLL_DONE,    /* new poll data copied */
    QX_CONTROL_IDLE = QX_RET_IDLE            /* no job on the handle */
};

/* qx512m_open_shm's own failures (qx7m_open_shm answers -51..-54 instead). */
enum qx512_attach_code {
    QX512_ATTACH_RC_NOT_FOUND = -1,
    QX512_ATTACH_RC_BAD = -2,
    QX512_ATTACH_NO_SEGMENT = -4,
    QX512_ATTACH_OLD_SERVER = -5
};

/* Tick timer record: start tick, end tick, duration ms, remaining ms. */
typedef struct qx512_timer {
    int64_t start;
    int64_t end;
    int64_t duration;
    int64_t remaining;
} qx512_timer;

/* One job handle of a server slot. */
typedef struct qx512_handle_entry {
    int16_t job_block;   /* job block in the segment; -1 = handle closed */
    uint8_t kind;        /* last job: 0 none, 1 fetch, 2 write, 3 poll, 5 set time */
    int16_t state;       /* -1 none/finished, 0 issuing, 3 waiting, 4..5 copying result */
    uint8_t status;      /* job block's status as last seen */
    uint8_t kstatus;     /* job block's kstatus as last seen */
    int16_t result;      /* last result code of the handle */
    void *dest;          /* caller's buffer of a started fetch or poll */
    qx512_timer timer;   /* time-out of the job in progress */
    int32_t period;      /* poll time-out in ms, to re-arm the timer */
    uint8_t timer_armed; /* 1 when the job in progress has a time-out */
    int32_t dest_count;  /* bytes the destination was given for */
} qx512_handle_entry;

/* One server slot. */
typedef struct qx512_cstruct {
    void *segment;           /* where the server's segment is attached */
    char name_file[512];     /* key file of the segment (SHMNAME) */
    uint16_t attached;       /* 1 while attached */
    int32_t own_pid;         /* this program's pid, taken at attach */
    int64_t release_time;    /* release time-out in s given at attach, -1 never */
    char serial_device[128]; /* PORT */
    int32_t lowest_db;       /* smallest DB number the job calls accept */
    qx512_handle_entry handles[QX512_MAX_HANDLES];
} qx512_cstruct;

/* ---- attach, job handles, detach ---- */

/* Reads rcfile, waits up to 60 s for the server's segment and attaches it.
   release_s: release time-out of the job blocks in seconds, -1 never.
   0, or -50 bad server number, -1 rc-file not found, -2 rc-file faulty,
   -4 no segment, -5 only a segment of a server older than V 4.02. */
QX512_API int qx512m_open_shm(int server, const char *rcfile, long release_s);
/* Closes every open handle (each with timeout_s) and detaches.
   0, -50, or the last negative close result. */
QX512_API int qx512m_close_shm(int server, int timeout_s);
/* Obtains a job block through the segment's mailbox. The handle 0..31, or
   -50, -98 not attached, -20 all handles open, -21 no free job block,
   -22 no buffer, -99 time-out, -100 server shut down. */
QX512_API int qx512m_open_auftr(int server, int size, int timeout_s);
/* Gives the handle's job block back. 0, or -50, -16, -99, -100. */
QX512_API int qx512m_close_auftr(int server, unsigned char handle, int timeout_s);
/* Text for a result of the calls above (static buffer). */
QX512_API const char *clinit_result(int code);
/* The slot of a server number, or NULL when it is not 0..9. */
QX512_API qx512_cstruct *getserver(int server);

/* ---- data jobs in word units ----
   block_typ 'D' (DB) or 'X' (DX); start and count in 16-bit words;
   km_byte 255 with km_bit 15 means no coupling flag; cpu 0..15;
   timeout_s <= 0 waits as long as the job needs. status and kstatus
   (either may be NULL) receive the job block's bytes of the same name. */

/* Blocking write: 2 on success, else a negative code (-35 time-out). */
QX512_API int qxm_write(int server, unsigned char handle, const void *data, char block_typ,
                        unsigned short db, int start, int count, unsigned char km_byte,
                        unsigned char km_bit, unsigned char cpu, int timeout_s,
                        unsigned char *status, unsigned char *kstatus);
QX512_API int qxm_write_prio(int server, unsigned char handle, const void *data, char block_typ,
                             unsigned short db, int start, int count, unsigned char km_byte,
                             unsigned char km_bit, unsigned char cpu, int timeout_s,
                             unsigned char *status, unsigned char *kstatus);
/* Start-only write: 0 when issued; follow it with qxm_control2. */
QX512_API int qxm_write_strt(int server, unsigned char handle, const void *data, char block_typ,
                             unsigned short db, int start, int count, unsigned char km_byte,
                             unsigned char km_bit, unsigned char cpu, int timeout_s,
                             unsigned char *status, unsigned char *kstatus);
QX512_API int qxm_write_prio_strt(int server, unsigned char handle, const void *data,
                                  char block_typ, unsigned short db, int start, int count,
                                  unsigned char km_byte, unsigned char km_bit, unsigned char cpu,
                                  int timeout_s, unsigned char *status, unsigned char *kstatus);

/* Blocking fetch: 0 when the words are in dest, else a negative code
   (-40 time-out). dest is used only during the call: the late data of a
   fetch that timed out are not delivered, a control call answers -40. */
QX512_API int qxm_fetch(int server, unsigned char handle, void *dest, char block_typ,
                        unsigned short db, int start, int count, unsigned char km_byte,
                        unsigned char km_bit, unsigned char cpu, int timeout_s,
                        unsigned char *status, unsigned char *kstatus);
QX512_API int qxm_fetch_prio(int server, unsigned char handle, void *dest, char block_typ,
                             unsigned short db, int start, int count, unsigned char km_byte,
                             unsigned char km_bit, unsigned char cpu, int timeout_s,
                             unsigned char *status, unsigned char *kstatus);
/* Start-only fetch: 0 when issued; dest must stay valid until a control
   call has answered 1 or an error. After a time-out (-40) has been
   answered the fetch goes on: a later control call copies its data. */
QX512_API int qxm_fetch_strt(int server, unsigned char handle, void *dest, char block_typ,
                             unsigned short db, int start, int count, unsigned char km_byte,
                             unsigned char km_bit, unsigned char cpu, int timeout_s,
                             unsigned char *status, unsigned char *kstatus);
QX512_API int qxm_fetch_prio_strt(int server, unsigned char handle, void *dest, char block_typ,
                                  unsigned short db, int start, int count,
                                  unsigned char km_byte, unsigned char km_bit, unsigned char cpu,
                                  int timeout_s, unsigned char *status, unsigned char *kstatus);

/* Starts a poll: the server fetches again every period_ms (100..2000000,
   else -19) and each control call that answers 3 has copied a new
   period's data into dest. timeout_s > 0: a control call answers -99 when
   no data came for that long, and the poll goes on. 0 when started. */
QX512_API int qxm_poll(int server, unsigned char handle, void *dest, char block_typ,
                       unsigned short db, int start, int count, unsigned char km_byte,
                       unsigned char km_bit, unsigned char cpu, int timeout_s,
                       unsigned char *status, unsigned char *kstatus, uint64_t period_ms);

/* Follow a started job by one look, after sleeping wait_ms. 0 still
   running, 1 fetch data copied, 2 written, 3 poll data copied, 4 idle,
   or a negative code. Handle 100 only sleeps. kind, status and kstatus
   may be NULL. */
QX512_API int qxm_control2(int server, unsigned char handle, unsigned char *kind,
                           unsigned char *status, unsigned char *kstatus, long wait_ms);
/* The older form of qxm_control2 (differs in idle handles, set-time jobs,
   clearing of results and the fetch time-out code -99). */
QX512_API int qxm_control(int server, unsigned char handle, unsigned char *kind,
                          unsigned char *status, unsigned char *kstatus, long wait_ms);

/* ---- texts and information ---- */

/* German / English text of a result code; for -1, -2 and -3 completed by
   the line or PLC detail of status and kstatus. Static buffers. */
QX512_API const char *qx_errortext(int code, unsigned char status, unsigned char kstatus);
QX512_API const char *qx_errortext_en(int code, unsigned char status, unsigned char kstatus);
/* Writes the library version "V 5.1.5" into buf (at least 8 bytes). */
QX512_API char *qx_version(char *buf);
/* Copies the first 1024 bytes of the server's segment header (name,
   version, date, pid, link table) into info (QX512_INFO_SIZE bytes).
   0, -50, or -98 not attached. */
QX512_API int qx512m_svr_info(int server, void *info);

/* Line-quality counters (the monitor's "Total" and "Alt:" rows) summed over
   the server's job blocks that are not free; the serial servers count
   there, the other servers leave them 0. */
typedef struct qx512_line_totals {
    int64_t tot_send, tot_send_err, tot_recv, tot_recv_err;
    int64_t old_send, old_send_err, old_recv, old_recv_err;
} qx512_line_totals;
/* 0, -50, or -98 not attached (the totals are 0 then). */
QX512_API int qx512m_line_totals(int server, qx512_line_totals *totals);

/* ---- is the server there ---- */

/* What qx512m_probe found (its result and state). */
#define QX512_PROBE_RUNNING 0   /* segment and a live server process */
#define QX512_PROBE_STARTING 1  /* segment, server not yet up */
#define QX512_PROBE_STOPPED 2   /* no segment, or its server is gone */
#define QX512_PROBE_SHUT_DOWN 3 /* the server has shut down */
#define QX512_PROBE_NO_RIGHT 4  /* the server runs, this user may not use its segment */
#define QX512_PROBE_RC_FILE 5   /* the rc-file cannot be read or is faulty */

typedef struct qx512_probe {
    int state;          /* QX512_PROBE_... */
    int reason;         /* QX512_PROBE_RC_FILE: -1 not found, -2 cannot be read, -3 not a
                           regular file, -4 larger than 1 MiB, -5 a bad line */
    int bad_line;       /* reason -5: the first bad line */
    int sys_errno;      /* of the failed look, 0 otherwise */
    int server_pid;     /* from the segment, 0 without one */
    int key;            /* the segment's key (SHMKEY or ftok of the key file), -1 none */
    int stats_key;      /* the statistics area's key, -1 none */
    long shmkey;        /* SHMKEY, 0 when not given */
    long group;         /* QX512_PROBE_NO_RIGHT: the segment's group id, -1 unknown */
    unsigned mode;      /* QX512_PROBE_NO_RIGHT: the segment's permission bits */
    char group_name[64];  /* ... and its name when known */
    char key_file[512];   /* the key file the rc-file names */
} qx512_probe;

/* Looks at the server of rcfile at once, without waiting or attaching
   for good: reads the rc-file as qx512m_open_shm does and finds its
   segment, its server process and whether this user may read and write
   it. Returns the state (also in out). */
QX512_API int qx512m_probe(const char *rcfile, qx512_probe *out);
/* One line for people on what the probe found, control bytes of names
   escaped, into buf of size bytes. */
QX512_API void qx512m_probe_text(const char *rcfile, const qx512_probe *probe, char *buf,
                                 unsigned long size);

/* What qx512m_figures returns when it gives no text. */
#define QX512_FIGURES_DOWN (-1)    /* no running server, or no figures of it */
#define QX512_FIGURES_FOREIGN (-2) /* its statistics area has another layout */

/* The running server of rcfile's figures from its statistics area as one
   JSON object, the one qxcli info --json and qx_status show, into text of
   size bytes (NUL-ended). Returns the text's length; when that is size or
   more, the text was cut: call again with a larger text (NULL and 0 only
   ask for the length). Else QX512_FIGURES_DOWN or QX512_FIGURES_FOREIGN. */
QX512_API long qx512m_figures(const char *rcfile, char *text, unsigned long size);

#ifdef __cplusplus
}
#endif

#endif /* QX512_CLIENT_H */
