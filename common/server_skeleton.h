// The skeleton every server shares: command line, banner, rc-file, lock
// file, segment, main loop and the exit routine. A server supplies only its
// hooks; the skeleton knows nothing about links.
#pragma once

#include <cstdint>

struct server_hooks {
    const char* program_name;  // "qxx_sim", "qxtcp_server", ...
    uint16_t max_links;        // 16 for qxtcp_server, else 0
    void (*reset_before_rc)();
    void (*link_startup)();    // steps [10]..[13]; fatal errors go through server_exit
    void (*job_pass)();        // one pass of the main loop
    void (*before_exit)();     // after the main loop, before the shutdown marks
    void (*in_exit)();         // inside server_exit while server_up is set
    void (*loop_extra)();      // after each pass (qxtcp_server announces links); may be null
};

extern bool server_up;

// Runs the whole server; never returns.
[[noreturn]] void server_main(int argc, char** argv, const server_hooks& hooks);
[[noreturn]] void server_exit(const char* reason);

// Lock-file probe: pid of a live owner, 0 when the file now holds our pid,
// -1 when it cannot be written.
int lock_check(const char* path);
void make_lock_file_path(char* out, int size, const char* key_file);

inline constexpr const char* server_version_text = "V 5.1.5";
inline constexpr const char* server_date_text = "16.01.2023";
