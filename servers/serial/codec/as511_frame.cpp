/*
 * Runs one answer frame through a state machine: as511_frame_start sets FIRST, then each
 * as511_frame_feed takes one character or time-out and tells the caller what to do next. All state
 * sits in the struct, while reading and sending DLE ACK stay with the caller. Once DONE or FAILED,
 * further characters change nothing until the next start.
 */
#include "as511_frame.h"

#include "as511_chars.h"

namespace {

enum : int { FIRST, NAK_NEXT, DATA, DATA_DLE, DRAIN, DONE, FAILED };

as511_frame_step store(as511_frame* f, uint8_t c)
{
    // Written before the limit is tested, so length must be below AS511_FRAME_MAX on entry;
    // leaving DATA at 1024 keeps that true.
    f->data[f->length++] = c;
    if (f->length >= AS511_FRAME_MAX) {
        f->state = DONE;
        return as511_frame_step::complete;
    }
    f->state = DATA;
    return as511_frame_step::read_more;
}

as511_frame_step end_frame(as511_frame* f)
{
    f->state = DONE;
    return as511_frame_step::complete;
}

as511_frame_step reject(as511_frame* f)
{
    f->state = FAILED;
    return as511_frame_step::rejected;
}

}  // namespace

void as511_frame_start(as511_frame* f)
{
    f->length = 0;
    f->state = FIRST;
    f->dropped = 0;
}

as511_frame_step as511_frame_feed(as511_frame* f, int c)
{
    switch (f->state) {
    case FIRST:
        if (c == AS511_DLE) {
            f->state = NAK_NEXT;
            return as511_frame_step::read_more;
        }
        if (c == AS511_STX) {
            f->state = DATA;
            return as511_frame_step::send_ack_read_more;
        }
        // A time-out lands here too, so a silent line is rejected only after a second, shorter
        // wait in DRAIN.
        f->state = DRAIN;
        return as511_frame_step::read_more;
    case NAK_NEXT:
        if (c != AS511_NAK) return reject(f);
        f->state = DATA;
        return as511_frame_step::read_more;
    case DATA:
        if (c < 0) return end_frame(f);
        if (c == AS511_DLE) {
            f->state = DATA_DLE;
            return as511_frame_step::read_more;
        }
        return store(f, uint8_t(c));
    case DATA_DLE:
        if (c == AS511_DLE) return store(f, AS511_DLE);
        // Ends the frame even with nothing stored; as511_frame_result then turns length 0 into -1.
        return end_frame(f);
    case DRAIN:
        if (c < 0 || ++f->dropped >= AS511_DRAIN_MAX) return reject(f);
        return as511_frame_step::read_more;
    case DONE:
        return as511_frame_step::complete;
    default:
        return as511_frame_step::rejected;
    }
}

int as511_frame_wait_ms(const as511_frame* f)
{
    return f->state == FIRST ? AS511_FIRST_WAIT_MS : AS511_NEXT_WAIT_MS;
}

int as511_frame_result(const as511_frame* f)
{
    if (f->state != DONE || f->length == 0) return -1;
    return f->length;
}
