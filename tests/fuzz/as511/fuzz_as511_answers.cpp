// The answer checks, and whole jobs against a PLC that says anything.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "as511_job.h"
#include "as511_telegrams.h"
#include "fuzz_line.h"

namespace {

void check_answers(const uint8_t* data, size_t size)
{
    const int n = int(size > 2048 ? 2048 : size);
    as511_block_entry e{};
    int cpu = -1;
    as511_check_block_answer(data, n, &e);
    if (as511_check_system_answer(data, n, &cpu) == 0 && (cpu < 0 || cpu > 15)) std::abort();
    for (int payload = 0; payload <= n; payload += 17) {
        const int lead = as511_check_memory_answer(data, n, payload, n % 2);
        if (lead >= 0 && lead + payload != n) std::abort();
    }
    as511_function_accepted(data, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    check_answers(data + 4, size - 4);

    // Header: block type, DB, start word, word count of the job.
    const char typ = data[0] & 1 ? 'D' : 'X';
    const int db = data[1];
    const int start = (data[2] % 256) * 2;
    const int count = (data[3] % 160 + 1) * 2;
    fuzz_line f{data + 4, size - 4};
    as511_session s;
    as511_session_init(&s, f.line(), f.clock());
    // Guard bytes around the job's part of the mirror.
    std::vector<uint8_t> mirror(size_t(count) + 64, 0xA5);
    const as511_job_params job{typ, db, start, count, true};
    const as511_job_outcome o = data[0] & 2
        ? job_write_as511(&s, job, mirror.data() + 32, size_t(count), {})
        : job_fetch_as511(&s, job, mirror.data() + 32, size_t(count), {});
    if (o.code != 0 && o.code != -60) std::abort();
    for (int i = 0; i < 32; ++i)
        if (mirror[size_t(i)] != 0xA5 || mirror[mirror.size() - 1 - size_t(i)] != 0xA5) std::abort();
    // Each chunk gives up within its limit: 12 s and the last attempt's waits.
    if (f.now > int64_t((count / 128 + 1)) * 30000) std::abort();
    return 0;
}
