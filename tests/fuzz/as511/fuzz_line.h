// A line that plays the fuzzer's bytes as the PLC's side: 0xFF 0x00 is a
// time-out, 0xFF 0xFF a byte 0xFF; after the input only time-outs come.
// A fake clock moves on with every time-out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as511_line.h"

struct fuzz_line {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int64_t now = 0;

    as511_line line()
    {
        as511_line l{};
        l.ctx = this;
        l.write_bytes = [](void*, const uint8_t*, size_t) {};
        l.read_byte = [](void* c, int timeout_ms) {
            auto* f = static_cast<fuzz_line*>(c);
            if (f->at < f->size && f->data[f->at] == 0xFF && f->at + 1 < f->size) {
                const uint8_t next = f->data[f->at + 1];
                f->at += 2;
                if (next == 0xFF) return 0xFF;
            } else if (f->at < f->size) {
                return int(f->data[f->at++]);
            }
            f->now += timeout_ms;
            return -58;
        };
        l.flush_input = nullptr;
        l.restart = nullptr;
        return l;
    }
    as511_clock clock() { return {this, [](void* c) { return static_cast<fuzz_line*>(c)->now; }}; }
};
