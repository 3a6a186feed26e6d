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

void sim_reset()
{
    access_reset(&server_access);
    sim_db_init_default();
}

void sim_link_startup() { log_printf('T', " [10] initializing  port %s **SIMULATION**\n", rc_port); }

}  // namespace

int main(int argc, char** argv)
{
    sim_register_keywords();
    scan_serial_texts = false;
    static const server_hooks hooks = {
        .program_name = "qxx_sim",
        .max_links = 0,
        .reset_before_rc = sim_reset,
        .link_startup = sim_link_startup,
        .job_pass = sim_pass,
        .before_exit = sim_db_delete_all,
        .in_exit = nullptr,
        .loop_extra = nullptr,
        .loop_pre = nullptr,
        .after_up = nullptr,
    };
    server_main(argc, argv, hooks);
}
