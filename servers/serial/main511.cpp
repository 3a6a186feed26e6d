// qx511_server: data-block jobs read and written straight in an S5 PLC's
// memory through its programming port (AS511).
#include "as511_link.h"
#include "serial_jobs.h"
#include "server_skeleton.h"

namespace {

void link_startup()
{
    serial_jobs_use(&as511_link);
    serial_link_startup();
}

}  // namespace

int main(int argc, char** argv)
{
    static const server_profile profile = {
        .program_name = "qx511_server",
        .max_links = 0,
        .keywords = nullptr,
        .keyword_count = 0,
        .jobs = {.delivery_copies_errors = true, .serial_scan_texts = true, .idle_waits_for_rings = false, .after_delivery = nullptr},
        .reset_before_rc = serial_reset_before_rc,
        .link_startup = link_startup,
        .after_up = nullptr,
        .before_pass = serial_before_pass,
        .job_pass = serial_job_pass,
        .after_pass = nullptr,
        .before_exit = nullptr,
        .in_exit = serial_in_exit,
        .link_state = nullptr,
    };
    server_main(argc, argv, profile);
}
