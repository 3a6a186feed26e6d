// A fetch or write, made from the fuzzer's first bytes, run through the
// serial job loop and the RK 512 link over 3964R; the rest of the bytes
// are the PLC's side of the line, parity marks included.
#include <cstdint>
#include <cstdlib>

#include "fuzz_job_block.h"
#include "p3964.h"
#include "rk512_jobs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < fuzz_job::header_size + 1) return 0;
    fuzz_job::attach();
    serial_jobs_use(&rk512_link);
    p3964_in_force = p3964_params{};
    p3964_attempt_hook = serial_serve_mailbox;
    rk512_last_cpu = 0;
    uint8_t a, b, c, d;
    p3964_counters(&a, &b, &c, &d, 'R');
    fuzz_job::run_job(data, size);
    return 0;
}
