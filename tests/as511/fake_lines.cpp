/*
 * Gives the codec two in-memory lines made of callbacks that find their object through ctx, so the
 * object must stay in place while its line is in use. Sent bytes are appended to written, and the
 * model-backed line also feeds them to the PLC at once. A read with nothing to deliver moves the
 * fake clock on by the full time-out.
 */
#include "fake_lines.h"

as511_line scripted_line::line()
{
    as511_line l{};
    l.ctx = this;
    l.write_bytes = [](void* c, const uint8_t* b, size_t n) {
        auto* s = static_cast<scripted_line*>(c);
        s->written.insert(s->written.end(), b, b + n);
    };
    l.read_byte = [](void* c, int timeout_ms) {
        auto* s = static_cast<scripted_line*>(c);
        // An empty script times out as well. A TIMEOUT entry is used up by one read: {TIMEOUT,
        // 0x10} gives a time-out, then 0x10.
        if (s->script.empty() || s->script.front() == TIMEOUT) {
            if (!s->script.empty()) s->script.pop_front();
            s->time->now += timeout_ms;
            return TIMEOUT;
        }
        const int b = s->script.front();
        s->script.pop_front();
        return b;
    };
    l.restart = [](void* c) { ++static_cast<scripted_line*>(c)->restarts; };
    return l;
}

as511_line plc_line::line()
{
    as511_line l{};
    l.ctx = this;
    l.write_bytes = [](void* c, const uint8_t* b, size_t n) {
        auto* s = static_cast<plc_line*>(c);
        s->written.insert(s->written.end(), b, b + n);
        for (size_t i = 0; i < n; ++i) s->plc->feed(b[i]);
    };
    l.read_byte = [](void* c, int timeout_ms) {
        auto* s = static_cast<plc_line*>(c);
        auto& out = s->plc->output();
        if (out.empty()) {
            s->time->now += timeout_ms;
            return TIMEOUT;
        }
        const int b = out.front();
        out.pop_front();
        return b;
    };
    l.flush_input = [](void* c) { static_cast<plc_line*>(c)->plc->output().clear(); };
    l.restart = [](void* c) {
        auto* s = static_cast<plc_line*>(c);
        ++s->restarts;
        s->plc->output().clear();
        s->plc->idle();
    };
    return l;
}
