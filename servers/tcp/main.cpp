// qxtcp_server: serves up to 16 PLCs over TCP/IP.
#include "job_blocks.h"
#include "rc_reader.h"
#include "server_skeleton.h"
#include "tcp_connection.h"
#include "tcp_jobs.h"
#include "tcp_keywords.h"
#include "tcp_link_table.h"

namespace {

// Wrapped in a function of its own so that it can stand in the profile as a hook.
void tcp_reset() { ipag_reset_all(); }

void tcp_startup()
{
    tcp_install_sigpipe();
    tcp_link_startup();
}

}  // namespace

int main(int argc, char** argv)
{
    // Static, so the table and its hooks stay valid until the program ends. Designated
    // initializers must keep the order in which server_profile declares its members.
    // tcp_links_close is entered for both exit hooks.
    static const server_profile profile = {
        .program_name = "qxtcp_server",
        .max_links = ipag_max_plcs,
        .keywords = tcp_keywords,
        .keyword_count = tcp_keyword_count,
        .jobs = {.delivery_copies_errors = false, .serial_scan_texts = false, .idle_waits_for_rings = false, .after_delivery = nullptr},
        .reset_before_rc = tcp_reset,
        .link_startup = tcp_startup,
        .after_up = tcp_link_status_init,
        .before_pass = nullptr,
        .job_pass = tcp_job_pass,
        .after_pass = tcp_announce_links,
        .before_exit = tcp_links_close,
        .in_exit = tcp_links_close,
        .link_state = tcp_link_state,
    };
    // Should server_main return, main ends without a return statement and the exit status is 0.
    server_main(argc, argv, profile);
}
