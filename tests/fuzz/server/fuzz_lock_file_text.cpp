// libFuzzer target over the text of a lock file as a starting server
// reads it (at most 15 bytes) and judges whether it names a pid.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lock_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char text[16] = {};
    size_t n = size < 15 ? size : 15;
    std::memcpy(text, data, n);
    lock_text_pid(text, static_cast<long>(n));
    return 0;
}
