// One job's life, the same in every server: it begins (figures, release
// timer, the parameters read once), passes the checks, goes through the
// link's operation, and ends (status, line totals, the buffer claim, the
// result code, the command back to idle). A server supplies only its link
// operations. The servers that run one job per pass call job_run; the TCP
// server, whose connections carry a job over several passes, calls the
// begin and finish steps around its own connection steps.
#pragma once

#include <cstdint>

#include "access_map.h"
#include "job_blocks.h"

// A job's parameters as the client left them, read once when the job
// begins: the client could change them while we check and copy.
struct job_record {
    int block;
    uint8_t command;
    char block_typ;
    int db_nr;
    int32_t start;
    int32_t count;
    uint8_t km_byte;
    uint8_t km_bit;
    uint8_t rcpu;
};

// How a link's operation ended.
struct job_end {
    bool released;    // the block was released in the middle: touch nothing
    bool done;        // the job succeeded: it ends with its command's done code
    int8_t code;      // otherwise the code it ends with
    uint8_t status;
    uint8_t kstatus;
    bool copy;        // a fetch hands the mirror's bytes to the client
};
inline constexpr job_end job_end_released{true, false, 0, 0, 0, false};

// What a link does with the jobs of the servers that run one job per pass.
struct job_link_ops {
    // 0 when the job fits the link, else the code it is refused with.
    int (*check)(const job_record& j);
    // After the access check: 0, or the code to refuse the job with; may be null.
    int (*prepare)(const job_record& j) = nullptr;
    // Fill the mirror from the PLC (fetches and polls) / send the mirror (writes).
    job_end (*fetch)(const job_record& j);
    job_end (*write)(const job_record& j);
    const access_map* rights;
    // True once the running job's block was released; may be null.
    bool (*released)() = nullptr;
};

// Runs the job of block i by its command: fetch, write, poll or close.
void job_run(int i, const job_link_ops& ops);

// The block's parameters as they stand now.
job_record job_read(int i);
// The begin of every job: its figures start, a fetch's or write's release
// time starts again, and the parameters are read.
job_record job_begin(int i);
// The job passes the link's check (its code given) and the access rights
// for mode 'r' or 'w'; false when it was refused.
bool job_admit(const job_record& j, int check_code, const access_map& rights, int mode);
// The data of a write go from the client's buffer into the mirror.
void job_take_write_data(const job_record& j);
// The end of a job handed to a connection (fetch, write, clock): the
// buffer claim covers the copy and the result; the client is woken.
void job_finish_handed(const job_record& j, const job_end& e);
// The end of a poll: its result waits in the mirror for the delivery.
void job_park_poll(const job_record& j, const job_end& e);
