// A simulator and a client attached to it, each with its own rc-file and
// its own pacing, and the table of jobs every mix must complete alike.
#pragma once

#include <memory>
#include <string>

#include "client_fixture.h"
#include "segment_wake.h"

// Server 0 of the client, attached through a client rc-file of its own
// that names the simulator's rc-file as the key file. Each side's pacing
// comes from its rc-file alone: QX_FAST_WAKE is taken out of the
// environment before the first wait.
class wake_pair {
public:
    wake_pair(bool server_fast, bool client_fast);
    ~wake_pair();
    // False (with the reason in *why) when the simulator or the attach failed.
    bool up(std::string* why);
    shm_segment* segment() const { return sim_.segment(); }
    auftr_block& block_of(unsigned char handle) const;
    // One more client rc-file for the same simulator, with its own pacing.
    std::string write_client_rc(const std::string& name, bool client_fast);

private:
    sim_server sim_;
    std::string client_rc_;
    bool attached_ = false;
};

// Opens two handles on server 0, runs every kind of job on them (blocking
// and started writes and fetches of 2, 512 and 65534 bytes, priority forms,
// a refused job, two poll periods), checks each result and every byte, and
// closes both. seed varies the data.
void run_job_table(uint8_t seed);
