/*
 * Plays a client on the raw shared-memory segment. A handshake through the single mailbox in the
 * header obtains or releases a job block; jobs then go directly through that block, without the
 * mailbox. Both paths hand over in the same way: parameters first, the command word last, then a
 * bounded wait for the return value. The remaining helpers write an rc-file, run the simulator on
 * it, and freeze a process while it sleeps.
 */
#include "sim_client.h"

#include <unistd.h>

#include <signal.h>

#include <fstream>

#include "server_process.h"
#include "temp_dir.h"

namespace {

// One mailbox request, in the order the client library follows.
int mbox_request(shm_segment* s, int32_t pid, uint8_t com, int32_t req_size, int32_t release_time,
                 uint8_t ablck)
{
    shm_header& h = s->hdr;
    const int limit = 5000;
    // Both words have to be 0: request_pid shows another client's request, and cf_pid a
    // confirmation that the server has not yet taken back.
    if (!wait_until([&] { return shm_load(h.request_pid) == 0 && shm_load(h.cf_pid) == 0; }, limit))
        return -99;
    shm_store(h.request_pid, pid);
    // The parameters may be written only after the server has confirmed this pid, because the
    // mailbox is shared by all clients.
    if (!wait_until([&] { return shm_load(h.cf_pid) == pid; }, limit)) return -99;
    shm_store(h.req_size, req_size);
    shm_store(h.req_release_time, release_time);
    // For a release the block number is an input. For an open it is left alone, since the server
    // returns the number there.
    if (com == 2) shm_store(h.ablck_nr, ablck);
    shm_store(h.com, com);
    if (!wait_until([&] { return shm_load(h.com_ret) != 0; }, limit)) return -99;
    // The result and the block number are read before com is cleared, because the server answers
    // that by setting com_ret back to 0.
    int ret = shm_load(h.com_ret);
    int block = shm_load(h.ablck_nr);
    shm_store(h.com, 0);
    wait_until([&] { return shm_load(h.com_ret) == 0; }, limit);
    shm_store(h.request_pid, 0);
    // On an open, 1 means that a block was granted, and the caller needs its number rather than
    // the code.
    if (com == 1 && ret == 1) return block;
    return ret;
}

}  // namespace

int mbox_open(shm_segment* s, int32_t pid, int32_t release_time)
{
    int r = mbox_request(s, pid, 1, 65536, release_time, 0);
    return r;
}

int mbox_release_all(shm_segment* s, int32_t pid, uint8_t ablck_nr)
{
    return mbox_request(s, pid, 2, 0, -1, ablck_nr);
}

std::string mailbox_words(shm_segment* s)
{
    const shm_header& h = s->hdr;
    return "request_pid " + std::to_string(shm_load(h.request_pid)) + " cf_pid " +
           std::to_string(shm_load(h.cf_pid)) + " com " + std::to_string(int{shm_load(h.com)}) +
           " com_ret " + std::to_string(int{shm_load(h.com_ret)}) + " server_pid " +
           std::to_string(shm_load(h.server_pid));
}

void issue_job(shm_segment* s, int i, const job_spec& j)
{
    auftr_block* b = auftr_block_at(s, i);
    b->block_typ = j.block_typ;
    b->db_nr = j.db_nr;
    b->start = j.start;
    b->count = j.count;
    // 255 and 15 are the values the serial tests name no_km and no_km_bit.
    b->km_byte = 255;
    b->km_bit = 15;
    b->rcpu = j.rcpu;
    b->poll_time = j.poll_time;
    // Cleared before the command goes out, or a waiter could take the previous job's result for
    // this one's.
    shm_store(b->retval, 0);
    shm_store(b->command, j.command);
}

int wait_retval(shm_segment* s, int i, int timeout_ms)
{
    auftr_block* b = auftr_block_at(s, i);
    // 99 is this helper's own code for a time-out, not a value from the server.
    if (!wait_until([&] { return shm_load(b->retval) != 0; }, timeout_ms)) return 99;
    return shm_load(b->retval);
}

int run_job(shm_segment* s, int i, const job_spec& j, int timeout_ms)
{
    auftr_block* b = auftr_block_at(s, i);
    issue_job(s, i, j);
    // Waits for both words: with retval set but command not yet idle, the block would not be ready
    // for another job.
    bool done = wait_until([&] { return shm_load(b->retval) != 0 && shm_load(b->command) == CMD_IDLE; },
                           timeout_ms);
    return done ? shm_load(b->retval) : 99;
}

// ptr is an offset into the data area, not an address, so it holds wherever a process maps the
// segment.
uint8_t* buffer_of(shm_segment* s, int i) { return s->shm_data + auftr_block_at(s, i)->ptr; }

bool stop_while_asleep(int pid)
{
    for (int tries = 0; tries < 100; ++tries) {
        // Stops first and looks afterwards: a check on a running process could be out of date by
        // the time the signal arrives. The short sleep lets the stop take effect.
        kill(pid, SIGSTOP);
        usleep(2000);
        std::ifstream sc("/proc/" + std::to_string(pid) + "/syscall");
        long nr = -1;
        // For a process caught outside a system call the file holds the word "running", which does
        // not parse as a number, so nr matches none of the values below.
        sc >> nr;
        // nanosleep, clock_nanosleep, or a timed futex wait on the doorbell
        if (nr == 35 || nr == 230 || nr == 202) return true;
        kill(pid, SIGCONT);
        usleep(3000);
    }
    return false;
}

std::string write_sim_rc(const std::string& dir, const std::string& body)
{
    std::string path = dir + "/sim.rc";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path) << "SHMNAME RC\n" << body;
    return path;
}

std::string sim_program() { return std::string(QX_BIN_DIR) + "/qxx_sim"; }

// Relies on the order of declaration: dir exists before rc is written into it, and proc needs
// both. Destruction runs the other way, so the server goes before its directory. The server is not
// started here, which lets a test prepare the lock file first.
sim_server::sim_server(const std::string& rc_body)
    : rc(write_sim_rc(dir.path(), rc_body)), proc(sim_program(), {rc}, rc, dir.file("out.txt"))
{
}
