// qx512_server: RK 512 jobs over the 3964R procedure on one serial line,
// to one PLC or through an MPI adapter to the CPU each job names.
#include "rk512_jobs.h"
#include "serial_jobs.h"
#include "serial_keywords.h"
#include "server_skeleton.h"

namespace {

void link_startup()
{
    serial_jobs_use(&rk512_link);
    serial_link_startup();
}

}  // namespace

int main(int argc, char** argv)
{
    static const server_profile profile = {
        .program_name = "qx512_server",
        .max_links = 0,
        .keywords = qx512_keywords,
        .keyword_count = qx512_keyword_count,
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
