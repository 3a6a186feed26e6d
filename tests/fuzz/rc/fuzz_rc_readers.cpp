// Any bytes as an rc-file, read by the server (rc_read with its keyword
// table), by the shared reader that the client library, qxcli, qx_status,
// qx_mqtt and Python go through, and by the monitor: the key file and the
// SHMKEY they take must be the same, or a server and its clients would
// meet in different segments.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log.h"
#include "monitor_rc.h"
#include "rc_reader.h"
#include "rc_target.h"

namespace {

// One in-memory file for every run: a regular file the readers open by
// its path as they open any rc-file.
int rc_fd = -1;
char rc_path[64];
FILE* sink = nullptr;

void disagree(const char* who, const char* a, const char* b)
{
    std::fprintf(stderr, "%s: \"%s\" vs \"%s\"\n", who, a, b);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    rc_fd = memfd_create("fuzz_rc_readers", 0);
    if (rc_fd < 0) return 1;
    std::snprintf(rc_path, sizeof rc_path, "/proc/self/fd/%d", rc_fd);
    sink = std::fopen("/dev/null", "w");
    // The server's reports and echoes go to standard output.
    if (!sink || !std::freopen("/dev/null", "w", stdout)) return 1;
    log_set_server_name("qxx_sim");
    log_to_stdout = 1;
    log_to_file = false;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (rc_fd < 0 || size > 64 * 1024) return 0;
    if (ftruncate(rc_fd, 0) != 0) return 0;
    if (size > 0 && pwrite(rc_fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

    rc_register_keywords(nullptr, 0);
    rc_settings_reset();
    std::snprintf(rc_file_name, sizeof rc_file_name, "%s", rc_path);
    std::snprintf(pwd_dir, sizeof pwd_dir, "%s", "/fuzz");
    int why = 0;
    FILE* f = rc_open(rc_path, O_RDONLY, &why);
    if (!f) return 0;
    rc_read(f);

    rc_target t;
    const int r = rc_target_read(rc_path, pwd_dir, &t, nullptr);
    if (r != 0 && r != RC_TARGET_BAD_LINE) return 0;
    if (std::strcmp(rc_key_file(), rc_target_key_file(&t)) != 0)
        disagree("key file", rc_key_file(), rc_target_key_file(&t));
    if (rc_shmkey != t.shmkey) disagree("SHMKEY", std::to_string(rc_shmkey).c_str(), std::to_string(t.shmkey).c_str());

    monitor_config cfg;
    FILE* m = std::fopen(rc_path, "r");
    if (!m) return 0;
    monitor_read_rc(m, rc_path, cfg, sink);
    if (std::strcmp(monitor_key_file(cfg), rc_target_key_file(&t)) != 0)
        disagree("monitor key file", monitor_key_file(cfg), rc_target_key_file(&t));
    if (cfg.target.shmkey != t.shmkey) disagree("monitor SHMKEY", "", "");
    rc_settings_reset();
    return 0;
}
