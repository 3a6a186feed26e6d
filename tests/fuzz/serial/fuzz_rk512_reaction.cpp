// Reaction telegrams of any length and content: the checks read only the
// telegram's own bytes and take data only when the length is the chunk's.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rk512_telegrams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int chunk = data[0] % (rk512_chunk + 1);
    const bool first = (data[1] & 1) != 0;
    // An exact-size copy, so that a read past the telegram is caught.
    std::vector<uint8_t> r(data + 2, data + size);
    const int len = static_cast<int>(r.size());
    const uint8_t* p = r.empty() ? nullptr : r.data();
    uint8_t dummy[1] = {0};
    if (!p) p = dummy;

    const rk512_verdict f = rk512_check_fetch_reaction(p, len, chunk);
    if (f.kind == rk512_verdict::data && len != chunk + rk512_reaction_header) std::abort();
    const rk512_verdict w = rk512_check_write_reaction(p, len, first);
    if (w.kind == rk512_verdict::data && len != rk512_reaction_header) std::abort();
    if (rk512_select_reaction_ok(p, len) && len != rk512_reaction_header) std::abort();
    return 0;
}
