// What one server tells the shared core about itself: one const struct,
// filled with designated initialisers in the server's main.cpp and handed
// to server_main. It is the only place a server configures the core.
#pragma once

#include <cstdint>

#include "rc_reader.h"

// How the shared job handling treats this server's blocks.
struct job_rules {
    // Poll data go into the buffer also when the prepared result is an
    // error (the serial servers); the others leave the buffer alone then.
    bool delivery_copies_errors;
    // The job scan logs a taken job as "do_next_jobserial:..." with its
    // command (serial servers) instead of "Sim:..." (the simulator).
    bool serial_scan_texts;
    // An idle pass may wait past its 10 ms look while every client it
    // serves rings (the simulator); the serial servers keep their pace.
    bool idle_waits_for_rings;
    // After a poll result reached block i (the TCP server's transfer log); may be null.
    void (*after_delivery)(int i);
};

// The hooks in the order the core calls them. job_pass is required; every
// other hook may be null when the server has nothing to do there.
struct server_profile {
    const char* program_name;  // "qxx_sim", "qxtcp_server", ...
    uint16_t max_links;        // 16 for qxtcp_server, else 0
    // The server's own rc keywords; they win over the system table's entry
    // of the same name and may call the exported defaults (rc_default_end, ...).
    const rc_keyword* keywords;
    int keyword_count;
    job_rules jobs;

    void (*reset_before_rc)();  // before the rc-file is read (also for -v)
    void (*link_startup)();     // steps [10]..[13]; fatal errors go through server_exit
    void (*after_up)();         // after " [14] is up and ok", before the pid is published
    void (*before_pass)();      // before each pass (serial resynchronisation)
    void (*job_pass)();         // one pass of the main loop
    void (*after_pass)();       // after each pass (qxtcp_server announces links)
    void (*before_exit)();      // after the main loop, before the shutdown marks
    void (*in_exit)();          // inside server_exit while the server is up
    // The link's state in a few words for the service manager's STATUS=
    // line ("2 of 3 PLCs connected"); null: the port or simulation alone.
    void (*link_state)(char* text, int size);
};

// The rules in force; server_main copies them from the profile. Tests of
// the job handling set them directly.
extern job_rules job_rules_in_force;

// Runs the whole server; never returns. A profile without job_pass ends
// the start with exit status 1.
[[noreturn]] void server_main(int argc, char** argv, const server_profile& profile);
