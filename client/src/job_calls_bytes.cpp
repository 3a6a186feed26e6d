// The byte-unit job calls of S7-style programs: no coupling flag, status
// outputs of their own, and the result refined by them.
#include "job_intern.h"
#include "qx7_client.h"

namespace {

// Stands for "no coupling flag" together with bit 15: first_failure() accepts bit 15 only with
// byte 255, so the two constants must change together.
constexpr unsigned char no_km_byte = 255;
constexpr unsigned char no_km_bit = 15;

// Starts at zero because check_job() returns RET_BAD_SERVER before it clears the outputs;
// tune_code() then still reads defined values.
struct status_pair {
    unsigned char st = 0;
    unsigned char kst = 0;
};

// Start and count are already bytes and go in unscaled. The request points into sp, so sp must
// live until the job call has returned and its bytes have been read.
job_request bytes(int server, unsigned char handle, char typ, unsigned short db, int start,
                  int count, unsigned char cpu, int timeout_s, status_pair& sp)
{
    return {server, handle, typ, db, start, count, no_km_byte, no_km_bit, cpu, timeout_s, &sp.st, &sp.kst};
}

int write7(int server, unsigned char handle, const void* data, char typ, unsigned short db,
           int start, int count, unsigned char cpu, int timeout_s, uint8_t command, bool start_only)
{
    status_pair sp;
    int rc = write_intern(bytes(server, handle, typ, db, start, count, cpu, timeout_s, sp), data,
                          command, start_only);
    return tune_code(rc, sp.st, sp.kst);
}

int fetch7(int server, unsigned char handle, void* dest, char typ, unsigned short db, int start,
           int count, unsigned char cpu, int timeout_s, uint8_t command, bool start_only)
{
    status_pair sp;
    int rc = fetch_intern(bytes(server, handle, typ, db, start, count, cpu, timeout_s, sp), dest,
                          command, start_only);
    rc = tune_code(rc, sp.st, sp.kst);
    // fetch_steps leaves RET_RUNNING after a completed fetch. For a start-only call the same code
    // means the job is still under way, so it stays.
    return (!start_only && rc == RET_RUNNING) ? RET_FETCH_DONE : rc;
}

}  // namespace

// Replaces the three general failure codes by a precise one and passes other codes through. A
// non-zero status wins over kstatus: status 12 gives RET_SERIAL_SEND_TIMEOUT whatever kstatus
// holds, while status 0 with kstatus 20 gives RET_NO_SUCH_DB. With no match, as for 0 and 0, rc
// stays as it was.
int tune_code(int rc, uint8_t status, uint8_t kstatus)
{
    if (rc != RET_FETCH_FAILED && rc != RET_WRITE_FAILED && rc != RET_POLL_FAILED) return rc;
    if (status == 1) return RET_SERIAL_RECV_TIMEOUT;
    if (status == 12) return RET_SERIAL_SEND_TIMEOUT;
    if (status != 0) return RET_SERIAL_PROTOCOL;
    switch (kstatus) {
    case 10: case 12: case 22: case 52: return RET_SERIAL_PROTOCOL;
    case 16: return RET_SERIAL_HEADER;
    case 18: return RET_SERIAL_COMMAND;
    case 20: return RET_NO_SUCH_DB;
    case 42: return RET_CPU_STOP;
    case 50: return RET_DB_LOCKED;
    case 54: return RET_SERIAL_FOLLOW_UP;
    default: return rc;
    }
}

// DATA_T is expanded where QX7_ARGS is used, not here, so each group below defines it first: const
// for writes, writable for fetches and polls.
#define QX7_ARGS                                                                             \
    int server, unsigned char handle, DATA_T data, char typ, unsigned short db, int start, \
        int count, unsigned char cpu, int timeout_s
#define QX7_PASS server, handle, data, typ, db, start, count, cpu, timeout_s

extern "C" {

#define DATA_T const void*
int qx7m_write(QX7_ARGS) { return write7(QX7_PASS, CMD_WRITE, false); }
int qx7m_write_prio(QX7_ARGS) { return write7(QX7_PASS, CMD_PRIO_WRITE, false); }
int qx7m_write_strt(QX7_ARGS) { return write7(QX7_PASS, CMD_WRITE, true); }
int qx7m_write_prio_strt(QX7_ARGS) { return write7(QX7_PASS, CMD_PRIO_WRITE, true); }
#undef DATA_T

#define DATA_T void*
int qx7m_fetch(QX7_ARGS) { return fetch7(QX7_PASS, CMD_FETCH, false); }
int qx7m_fetch_prio(QX7_ARGS) { return fetch7(QX7_PASS, CMD_PRIO_FETCH, false); }
int qx7m_fetch_strt(QX7_ARGS) { return fetch7(QX7_PASS, CMD_FETCH, true); }
int qx7m_fetch_prio_strt(QX7_ARGS) { return fetch7(QX7_PASS, CMD_PRIO_FETCH, true); }

int qx7m_poll(QX7_ARGS, uint64_t period_ms)
{
    status_pair sp;
    int rc = poll_intern(bytes(server, handle, typ, db, start, count, cpu, timeout_s, sp), data,
                         period_ms);
    return tune_code(rc, sp.st, sp.kst);
}
#undef DATA_T

// The count is fixed at 4, the bytes of the 32-bit value. The result is returned without
// tune_code(), so the status bytes in sp are dropped.
int qx7m_set_time_strt(int server, unsigned char handle, char typ, unsigned short db, int start,
                       uint32_t value, unsigned char cpu, int timeout_s)
{
    status_pair sp;
    return set_time_intern(bytes(server, handle, typ, db, start, 4, cpu, timeout_s, sp), value);
}

}  // extern "C"
