// The PLC side of AS511, fed the bytes the programming device sends and
// answering with the bytes a PLC would send back. It holds a memory map
// of data blocks for a chosen CPU code and misbehaves on demand. The
// emulator program puts it on a pty; unit tests put it behind a fake line.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct as511_plc_block {
    uint16_t address;      // block address as the block-parameter answer gives it
    int words;             // data words
    int reported_length;   // length in words the PLC reports; 0 = words + 5
};

struct as511_plc_faults {
    bool silent = false;             // never answers
    bool nak_connect = false;        // answers STX with DLE NAK
    bool nak_function = false;       // opens its first answers with DLE NAK
    int cut_bytes = 0;               // memory-read answers that many bytes short
    int extra_bytes = 0;             // memory-read answers that many bytes long
    bool no_frame_end = false;       // memory-read answers stop without DLE ETX
    int faulty_db = -1;              // the answer faults hit only reads in this DB; -1 = all
    bool bad_system_answer = false;  // a system-parameter answer of 44 bytes
    bool bad_block_answer = false;   // a block-parameter answer of 12 bytes
    int move_db = -1;                // this DB moves ...
    uint16_t move_to = 0;            // ... to this block address ...
    int move_after_reads = 0;        // ... after that many memory reads
};

class as511_plc_model {
public:
    as511_plc_model(int cpu_code, as511_plc_faults faults);

    // Adds a data block; its data words start at its block address.
    void add_block(bool dx, int number, as511_plc_block block);
    // Byte i of a new block's data: (number + i) & 0xFF.
    static uint8_t pattern(int number, int i) { return uint8_t((number + i) & 0xFF); }
    std::vector<uint8_t> block_data(bool dx, int number) const;

    void feed(uint8_t c);
    // The line fell silent: forget any half-received request.
    void idle();
    std::deque<uint8_t>& output() { return out_; }
    // One line per request: "request 18", "request 1a 01 0a",
    // "request 04 0000200a 00002013", "request 03 00002000 20".
    const std::vector<std::string>& requests() const { return requests_; }
    int count_requests(uint8_t function_code) const;

private:
    enum class st { idle, function, ack_dle, ack, request, request_dle };
    struct frame {
        std::vector<uint8_t> body;
        bool nak_start;
        bool open_end = false;  // falls silent instead of DLE ETX
    };

    void start_frames(std::vector<frame> frames);
    void send_next_frame();
    void answer_request();
    std::vector<uint8_t> answer_memory_read(uint32_t start, uint32_t stop);
    void write_memory(uint32_t start, const uint8_t* data, size_t n);
    std::vector<uint8_t> system_answer() const;
    std::vector<uint8_t> block_answer(uint8_t type, uint8_t number) const;
    void move_block_if_due();
    bool faulty_read(uint32_t start) const;
    void emit(uint8_t c);
    void emit_data(uint8_t c);
    void emit_body(const frame& f);
    size_t byte_index(uint32_t address) const { return size_t(address) * size_t(divisor_); }
    size_t block_base(uint16_t address) const { return byte_index(uint32_t(address) * multiplier_); }

    int cpu_code_;
    bool addr32_;
    int multiplier_;
    int divisor_;
    as511_plc_faults faults_;
    std::vector<uint8_t> memory_;
    std::map<int, as511_plc_block> db_, dx_;
    st state_ = st::idle;
    uint8_t function_ = 0;
    std::vector<uint8_t> request_;
    std::deque<frame> pending_;  // frames still to send, each acked
    bool after_frames_request_ = false;
    // DLE ACKs the sending frame still waits for: after STX and at its end
    // (2), or at its end only (1, a frame opened with DLE NAK).
    int acks_due_ = 0;
    int memory_reads_ = 0;
    std::deque<uint8_t> out_;
    std::vector<std::string> requests_;
};
