// A whole rc-file through the servers' reading loop, as each server reads
// it at start-up: the first byte picks the server's keyword table (the
// serial servers have none of their own, the simulator and the TCP server
// theirs), the rest is the file. Whatever a file holds, the loop reads it
// to the end and every setting stays within what its keyword allows.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "rc_reader.h"
#include "sim_blocks.h"
#include "sim_keywords.h"
#include "tcp_keywords.h"
#include "tcp_link_table.h"

namespace {

// One in-memory file for every run, opened by path as a server opens its rc-file.
int rc_fd = -1;
char rc_path[64];

bool terminated(const char* text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    rc_fd = memfd_create("fuzz_rc_file", 0);
    if (rc_fd < 0) return 1;
    std::snprintf(rc_path, sizeof rc_path, "/proc/self/fd/%d", rc_fd);
    log_to_stdout = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || rc_fd < 0) return 0;
    if (ftruncate(rc_fd, 0) != 0) return 0;
    if (pwrite(rc_fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) return 0;
    rc_settings_reset();
    sim_db_delete_all();
    ipag_reset_all();
    switch (data[0] % 3) {
    case 0: rc_register_keywords(nullptr, 0); break;
    case 1: rc_register_keywords(sim_keywords, sim_keyword_count); break;
    default: rc_register_keywords(tcp_keywords, tcp_keyword_count); break;
    }
    Debuglevel = data[0] & 0x80 ? 9 : 1;
    FILE* f = std::fopen(rc_path, "r");
    if (!f) return 0;
    const int r = rc_read(f);
    if (r != 0 && r != 1) std::abort();
    // Every line was counted, and the texts the file set are terminated.
    if (rc_line_number < 0 || rc_state < RC_OUTSIDE || rc_state > RC_SIMBLOCK) std::abort();
    if (!terminated(rc_port, sizeof rc_port) || !terminated(rc_shmname, sizeof rc_shmname)) std::abort();
    if (rc_parity != 'E' && rc_parity != 'O' && rc_parity != 'N') std::abort();
    if (rc_flow != 'Y' && rc_flow != 'N') std::abort();
    for (const auto& p : ipag_table)
        if (!terminated(p.plc_name, sizeof p.plc_name)) std::abort();
    return 0;
}
