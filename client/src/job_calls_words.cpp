// The word-unit job calls: start and count are 16-bit words, doubled here.
#include "job_intern.h"
#include "qx512_client.h"

namespace {

// Widens before doubling, so a large int cannot overflow and slip through the checks as a small
// number. Word start 100 with count 10 becomes byte 200 with 20 bytes. Word 32766 gives 65532 and
// passes place_failure(); 32767 gives 65534 and returns RET_BAD_START.
job_request words(int server, unsigned char handle, char typ, unsigned short db, int start,
                  int count, unsigned char km_byte, unsigned char km_bit, unsigned char cpu,
                  int timeout_s, unsigned char* status, unsigned char* kstatus)
{
    return {server, handle, typ, db, static_cast<int64_t>(start) * 2, static_cast<int64_t>(count) * 2,
            km_byte, km_bit, cpu, timeout_s, status, kstatus};
}

}  // namespace

// The parameter names must match those in QXM_REQ, which picks them up by name. DATA_T is filled
// in by the group that uses the macro.
#define QXM_ARGS                                                                            \
    int server, unsigned char handle, DATA_T data, char typ, unsigned short db, int start, \
        int count, unsigned char km_byte, unsigned char km_bit, unsigned char cpu,         \
        int timeout_s, unsigned char *status, unsigned char *kstatus
#define QXM_REQ words(server, handle, typ, db, start, count, km_byte, km_bit, cpu, timeout_s, status, kstatus)

extern "C" {

#define DATA_T const void*
int qxm_write(QXM_ARGS) { return write_intern(QXM_REQ, data, CMD_WRITE, false); }
int qxm_write_prio(QXM_ARGS) { return write_intern(QXM_REQ, data, CMD_PRIO_WRITE, false); }
int qxm_write_strt(QXM_ARGS) { return write_intern(QXM_REQ, data, CMD_WRITE, true); }
int qxm_write_prio_strt(QXM_ARGS) { return write_intern(QXM_REQ, data, CMD_PRIO_WRITE, true); }
#undef DATA_T

#define DATA_T void*
// Unlike fetch7(), passes the code of fetch_intern() on unchanged, so RET_RUNNING is not
// translated here.
int qxm_fetch(QXM_ARGS) { return fetch_intern(QXM_REQ, data, CMD_FETCH, false); }
int qxm_fetch_prio(QXM_ARGS) { return fetch_intern(QXM_REQ, data, CMD_PRIO_FETCH, false); }
int qxm_fetch_strt(QXM_ARGS) { return fetch_intern(QXM_REQ, data, CMD_FETCH, true); }
int qxm_fetch_prio_strt(QXM_ARGS) { return fetch_intern(QXM_REQ, data, CMD_PRIO_FETCH, true); }
int qxm_poll(QXM_ARGS, uint64_t period_ms) { return poll_intern(QXM_REQ, data, period_ms); }
#undef DATA_T

}  // extern "C"
