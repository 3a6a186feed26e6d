/*
 * Plays the PLC side of the AS511 protocol, one received byte at a time, and collects the reply
 * bytes in out_. feed() drives a state machine: STX is acknowledged, a function byte is answered
 * with a frame, and the request bytes then run up to DLE EOT. answer_request() reads or writes the
 * emulated memory and queues answer frames, each sent only after the one before it was
 * acknowledged. The settings in faults_ bend single steps of this exchange so that a server's
 * error handling can be exercised.
 */
#include "as511_plc_model.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint8_t STX = 0x02, ETX = 0x03, EOT = 0x04, ACK = 0x06, DLE = 0x10, NAK = 0x15;
constexpr size_t REQUEST_MAX = 1024;
// Room for block address 0xFFFF times 16, counted in words.
constexpr size_t MEMORY_BYTES = (size_t(0x10000) * 16 + 0x10000) * 2;

// High byte first: 0x12 0x34 gives 0x1234. The caller must have checked that both bytes exist.
uint32_t be16(const std::vector<uint8_t>& v, size_t at) { return uint32_t(v[at] << 8 | v[at + 1]); }

}  // namespace

as511_plc_model::as511_plc_model(int cpu_code, as511_plc_faults faults)
    : cpu_code_(cpu_code), faults_(faults), memory_(MEMORY_BYTES, 0)
{
    // Codes 5 and 8 send four-byte addresses in memory requests, the others two-byte ones.
    addr32_ = cpu_code == 5 || cpu_code == 8;
    multiplier_ = addr32_ ? 16 : 1;
    divisor_ = cpu_code == 7 || cpu_code == 8 ? 2 : 1;
}

// Fills the block's memory with a pattern derived from its number and the byte offset, cut off at
// the end of memory. A block with the same number is replaced in the list, but the bytes at its
// old address stay.
void as511_plc_model::add_block(bool dx, int number, as511_plc_block block)
{
    (dx ? dx_ : db_)[number] = block;
    const size_t base = block_base(block.address);
    for (int i = 0; i < block.words * 2 && base + size_t(i) < memory_.size(); ++i)
        memory_[base + size_t(i)] = pattern(number, i);
}

// Reads the memory as it is now, so writes by the server and a move of the block show up; an
// unknown number gives an empty vector.
std::vector<uint8_t> as511_plc_model::block_data(bool dx, int number) const
{
    const auto& list = dx ? dx_ : db_;
    auto it = list.find(number);
    if (it == list.end()) return {};
    const size_t base = block_base(it->second.address);
    const size_t n = std::min(size_t(it->second.words) * 2, memory_.size() - base);
    return std::vector<uint8_t>(memory_.begin() + long(base), memory_.begin() + long(base + n));
}

int as511_plc_model::count_requests(uint8_t function_code) const
{
    char prefix[16];
    // "request " and two hex digits are the 10 characters compared below, so requests logged with
    // "?" count too.
    std::snprintf(prefix, sizeof prefix, "request %02x", function_code);
    return int(std::count_if(requests_.begin(), requests_.end(), [&](const std::string& r) {
        return r.compare(0, 10, prefix) == 0;
    }));
}

void as511_plc_model::emit(uint8_t c) { out_.push_back(c); }

void as511_plc_model::emit_data(uint8_t c)
{
    emit(c);
    // A DLE in the data is doubled, so the receiver can tell it from the DLE ETX that ends a
    // frame.
    if (c == DLE) emit(c);
}

void as511_plc_model::emit_body(const frame& f)
{
    for (uint8_t b : f.body) emit_data(b);
    if (f.open_end) return;
    emit(DLE);
    emit(ETX);
}

// Drops the exchange but leaves out_ alone, so bytes already emitted still go out.
void as511_plc_model::idle()
{
    state_ = st::idle;
    pending_.clear();
    acks_due_ = 0;
    after_frames_request_ = false;
}

void as511_plc_model::feed(uint8_t c)
{
    if (faults_.silent) return;
    switch (state_) {
    case st::idle:
        if (c != STX) return;
        emit(DLE);
        emit(faults_.nak_connect ? NAK : ACK);
        // After a NAK the state stays idle, and the next STX is a fresh attempt.
        if (!faults_.nak_connect) state_ = st::function;
        return;
    case st::function:
        function_ = c;
        // Once the 0x16 frame is acknowledged, send_next_frame() goes on to the request instead of
        // back to idle.
        after_frames_request_ = true;
        start_frames({frame{{0x16}, faults_.nak_function}});
        return;
    case st::ack_dle:
    case st::ack: {
        const uint8_t want = state_ == st::ack_dle ? DLE : ACK;
        if (c != want) {
            // A new connection set-up in the middle: take it as one.
            idle();
            // The state is idle by now, so this call handles the STX as an opening and recurses no
            // deeper.
            if (c == STX) feed(c);
            return;
        }
        if (state_ == st::ack_dle) {
            state_ = st::ack;
            return;
        }
        // A normal frame needs two DLE ACK pairs, one for its STX and one for its end; a frame
        // opened with NAK needs one.
        if (--acks_due_ > 0) {
            state_ = st::ack_dle;
            return;
        }
        pending_.pop_front();
        send_next_frame();
        return;
    }
    case st::request:
        if (c == DLE) {
            state_ = st::request_dle;
            return;
        }
        // An overlong request is abandoned without an answer, as is a DLE followed by anything but
        // DLE or EOT.
        if (request_.size() >= REQUEST_MAX) return idle();
        request_.push_back(c);
        return;
    case st::request_dle:
        if (c == DLE) {
            request_.push_back(c);
            state_ = st::request;
            return;
        }
        if (c == EOT) return answer_request();
        return idle();
    }
}

void as511_plc_model::start_frames(std::vector<frame> frames)
{
    pending_.assign(frames.begin(), frames.end());
    send_next_frame();
}

void as511_plc_model::send_next_frame()
{
    if (pending_.empty()) {
        // With no frame left, the function frame leads to the request, while an answer's last
        // frame ends the exchange. request_ is emptied here, before its first byte can arrive.
        state_ = after_frames_request_ ? st::request : st::idle;
        after_frames_request_ = false;
        request_.clear();
        return;
    }
    const frame& f = pending_.front();
    // The body goes out with the frame's opening, not after the server's
    // DLE ACK: the server gives each further character only 220 ms, and a
    // late wake-up of this emulator must not be taken for a PLC fault. The
    // server's DLE ACK is still awaited before the next frame.
    if (f.nak_start) {
        emit(DLE);
        emit(NAK);
        acks_due_ = 1;
    } else {
        emit(STX);
        acks_due_ = 2;
    }
    emit_body(f);
    state_ = st::ack_dle;
}

void as511_plc_model::answer_request()
{
    char line[96];
    const frame closing{{0x12}, false};
    std::vector<frame> frames;
    const size_t address_bytes = addr32_ ? 4 : 2;
    auto address_at = [&](size_t at) {
        // Four-byte addresses come high word first: 00 01 00 20 gives 0x00010020.
        return addr32_ ? (be16(request_, at) << 16 | be16(request_, at + 2)) : be16(request_, at);
    };

    if (function_ == 0x18) {
        std::snprintf(line, sizeof line, "request 18");
        frames = {frame{system_answer(), false}, closing};
    } else if (function_ == 0x1A && request_.size() == 2) {
        std::snprintf(line, sizeof line, "request 1a %02x %02x", request_[0], request_[1]);
        frames = {frame{block_answer(request_[0], request_[1]), false}, closing};
    } else if (function_ == 0x04 && request_.size() == 2 * address_bytes) {
        const uint32_t start = address_at(0), stop = address_at(address_bytes);
        std::snprintf(line, sizeof line, "request 04 %08x %08x", start, stop);
        const bool open_end = faults_.no_frame_end && faulty_read(start);
        frames = {frame{answer_memory_read(start, stop), false, open_end}, closing};
    } else if (function_ == 0x03 && request_.size() >= (addr32_ ? 8 : 2)) {
        const uint32_t start = address_at(0);
        // With four-byte addresses the data starts at byte 8, and bytes 4 to 7 are passed over: a
        // 12-byte request writes 4 bytes.
        const size_t data_at = addr32_ ? 8 : 2;
        const size_t n = request_.size() - data_at;
        std::snprintf(line, sizeof line, "request 03 %08x %zx", start, n);
        write_memory(start, request_.data() + data_at, n);
        frames = {closing};
    } else {
        // An unknown function or a wrong request length still gets an acknowledgement and the
        // closing frame, but no data.
        std::snprintf(line, sizeof line, "request %02x ?", function_);
        frames = {closing};
    }
    requests_.push_back(line);
    emit(DLE);
    emit(ACK);
    after_frames_request_ = false;
    start_frames(frames);
}

std::vector<uint8_t> as511_plc_model::answer_memory_read(uint32_t start, uint32_t stop)
{
    const bool faulty = faulty_read(start);
    std::vector<uint8_t> body(addr32_ ? 9 : 5, 0x00);
    if (stop >= start && stop - start <= 4096) {
        // Each address covers divisor_ bytes: with 2, addresses 10 to 14 give (14 - 10 + 1) * 2 =
        // 10 bytes. Bytes beyond the memory read as 0, and a reversed or too long range leaves
        // only the zeroed header.
        const size_t from = byte_index(start), n = size_t(stop - start + 1) * size_t(divisor_);
        for (size_t i = 0; i < n; ++i)
            body.push_back(from + i < memory_.size() ? memory_[from + i] : 0);
    }
    if (faulty && faults_.cut_bytes > 0)
        body.resize(std::max<long>(1, long(body.size()) - faults_.cut_bytes));
    for (int i = 0; faulty && i < faults_.extra_bytes; ++i) body.push_back(uint8_t(0x40 + i % 32));
    // Counted after the body is built, so a move that falls due now affects the next read and not
    // this one.
    ++memory_reads_;
    move_block_if_due();
    return body;
}

bool as511_plc_model::faulty_read(uint32_t start) const
{
    // A negative faulty_db makes every read faulty. Otherwise only the start address decides: a
    // read that begins before the block and runs into it is not faulty.
    if (faults_.faulty_db < 0) return true;
    auto it = db_.find(faults_.faulty_db);
    if (it == db_.end()) return false;
    const size_t base = block_base(it->second.address);
    const size_t at = byte_index(start);
    return at >= base && at < base + size_t(it->second.words) * 2;
}

void as511_plc_model::write_memory(uint32_t start, const uint8_t* data, size_t n)
{
    const size_t from = byte_index(start);
    for (size_t i = 0; i < n && from + i < memory_.size(); ++i) memory_[from + i] = data[i];
}

std::vector<uint8_t> as511_plc_model::system_answer() const
{
    std::vector<uint8_t> body(faults_.bad_system_answer ? 44 : 45, 0x00);
    // The low half of byte 40 carries the CPU code: code 7 gives 0xA7.
    if (body.size() > 40) body[40] = uint8_t(0xA0 | (cpu_code_ & 0x0F));
    return body;
}

std::vector<uint8_t> as511_plc_model::block_answer(uint8_t type, uint8_t number) const
{
    const auto& list = type == 12 ? dx_ : db_;
    auto it = list.find(number);
    // Type 1 asks for a DB and type 12 for a DX; another type or a missing block gets the single
    // byte 0x01.
    if (it == list.end() || (type != 1 && type != 12)) return {0x01};
    const as511_plc_block& b = it->second;
    // Without an override the length is the data words plus 5, so 10 words are reported as 15.
    const int length = b.reported_length ? b.reported_length : b.words + 5;
    std::vector<uint8_t> body(faults_.bad_block_answer ? 12 : 13, 0x00);
    body[1] = uint8_t(b.address >> 8);
    body[2] = uint8_t(b.address & 0xFF);
    if (body.size() == 13) {
        body[11] = uint8_t(length >> 8);
        body[12] = uint8_t(length & 0xFF);
    }
    return body;
}

void as511_plc_model::move_block_if_due()
{
    // The read counter must match exactly, so the move does not repeat on later reads.
    if (faults_.move_db < 0 || memory_reads_ != faults_.move_after_reads) return;
    auto it = db_.find(faults_.move_db);
    if (it == db_.end()) return;
    // Copied before the old place is zeroed, so old and new place may overlap. A server still
    // using the old address then reads zeros there, unless the new place covers it.
    const std::vector<uint8_t> data = block_data(false, faults_.move_db);
    const size_t old_base = block_base(it->second.address);
    std::fill(memory_.begin() + long(old_base), memory_.begin() + long(old_base + data.size()), 0);
    it->second.address = faults_.move_to;
    const size_t base = block_base(faults_.move_to);
    for (size_t i = 0; i < data.size() && base + i < memory_.size(); ++i) memory_[base + i] = data[i];
}
