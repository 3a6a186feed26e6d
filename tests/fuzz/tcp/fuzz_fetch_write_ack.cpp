// Any bytes as an acknowledgement and as a request header: the checkers
// read only the bytes they are given and never fail on content.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fetch_write_telegram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly size bytes, so that any read past it is caught.
    std::vector<uint8_t> in(data, data + size);
    uint8_t err = 0;
    const fw_ack_verdict v = fw_check_ack(in.data(), in.size(), &err);
    if (v == fw_ack_verdict::ok && err != 0) __builtin_trap();
    fw_request r{};
    if (fw_parse_request(in.data(), in.size(), &r)) {
        uint8_t again[fw_header_size];
        fw_build_request(again, r);
        for (size_t i = 0; i < fw_header_size; ++i)
            if (again[i] != in[i]) __builtin_trap();
    }
    return 0;
}
