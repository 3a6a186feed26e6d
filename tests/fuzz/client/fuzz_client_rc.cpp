// Any text as the rc-file an application names when it attaches: the
// client library's own reader, through the file system as attach reads
// it. The first byte says whether the rights are checked first.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client_rc.h"
#include "client_state.h"

namespace {

// One in-memory file for every run: no names in /tmp to clash with
// other runs, and a path the reader opens like any rc-file.
int rc_fd = -1;
char rc_path[64];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    rc_fd = memfd_create("fuzz_client_rc", 0);
    if (rc_fd < 0) return 1;
    std::snprintf(rc_path, sizeof rc_path, "/proc/self/fd/%d", rc_fd);
    // The reader reports faulty lines on standard output.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || rc_fd < 0) return 0;
    if (ftruncate(rc_fd, 0) != 0) return 0;
    if (pwrite(rc_fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) return 0;
    // The defaults attach sets before it reads the file.
    qx512_cstruct& s = qx512_cstruct_array[0];
    std::snprintf(s.serial_device, sizeof s.serial_device, "%s", "/dev/ttyS1");
    s.name_file[0] = '\0';
    s.lowest_db = 2;
    debug = 0;
    long shmkey = 0;
    client_read_rc(s, rc_path, (data[0] & 1) != 0, &shmkey);
    return 0;
}
