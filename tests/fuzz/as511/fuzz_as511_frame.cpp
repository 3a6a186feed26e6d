// Answer frames from a line of arbitrary bytes and time-outs.
#include <cstdint>
#include <cstdlib>

#include "as511_exchange.h"
#include "fuzz_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_line f{data, size};
    as511_session s;
    as511_session_init(&s, f.line(), f.clock());
    // Every answer takes at least one input byte while there are any.
    for (size_t i = 0; i <= size; ++i) {
        const bool last = f.at >= size;
        const int n = as511_response(&s);
        if (n != -1 && (n < 1 || n > AS511_FRAME_MAX || n != s.frame.length)) std::abort();
        if (last) break;
    }
    return 0;
}
