// A fetch or write, made from the fuzzer's first bytes, run through the
// serial job loop and the AS511 link on the port; the rest of the bytes
// are the PLC's side of the line, parity marks included.
#include <cstdint>
#include <cstdlib>

#include "as511_link.h"
#include "fuzz_job_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < fuzz_job::header_size + 1) return 0;
    fuzz_job::attach();
    serial_jobs_use(&as511_link);
    // The link's session as the start-up leaves it (the port itself does
    // not open), the same for every run.
    static bool opened = false;
    static as511_session fresh{};
    if (!opened) {
        as511_link.open_line();
        fresh = as511_state;
        opened = true;
    }
    as511_state = fresh;
    fuzz_job::run_job(data, size);
    return 0;
}
