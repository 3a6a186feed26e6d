// qxx_sim: a server without a PLC that answers jobs from simulated data blocks.
#include "access_map.h"
#include "job_blocks.h"
#include "log.h"
#include "rc_reader.h"
#include "server_skeleton.h"
#include "sim_blocks.h"
#include "sim_jobs.h"
#include "sim_keywords.h"

namespace {

// The table is cleared and refilled with the default blocks. This has to come before any GENDB
// line takes effect, since sim_db_init_default frees every block it finds.
void sim_reset()
{
    access_reset(&server_access);
    sim_db_init_default();
}

void sim_link_startup() { log_printf('T', " [10] initializing  port %s **SIMULATION**\n", rc_port); }

}  // namespace

int main(int argc, char** argv)
{
    // Ties the shared skeleton to the simulator: job_pass runs jobs on the simulated blocks and
    // before_exit frees those blocks again. Hooks with nothing to do here stay null.
    static const server_profile profile = {
        .program_name = "qxx_sim",
        .max_links = 0,
        .keywords = sim_keywords,
        .keyword_count = sim_keyword_count,
        .jobs = {.delivery_copies_errors = false, .serial_scan_texts = false, .idle_waits_for_rings = true, .after_delivery = nullptr},
        .reset_before_rc = sim_reset,
        .link_startup = sim_link_startup,
        .after_up = nullptr,
        .before_pass = nullptr,
        .job_pass = sim_pass,
        .after_pass = nullptr,
        .before_exit = sim_db_delete_all,
        .in_exit = nullptr,
        .link_state = nullptr,
    };
    server_main(argc, argv, profile);
}
