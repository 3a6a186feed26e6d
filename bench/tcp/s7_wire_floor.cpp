/*
 * Moves data-block bytes over one TCP socket as S7 PDUs, one request and one answer at a time.
 * connect_to opens the socket, exchanges connection request and confirm, then negotiates the PDU
 * size by which read and write split their jobs. It also sizes the send and receive buffers that
 * all later exchanges reuse, so it has to succeed before the first job. After a failed exchange
 * the object makes no attempt to resynchronise or reconnect.
 */
#include "s7_wire_floor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <span>

#include "bench_socket.h"
#include "rfc1006_connect.h"
#include "rfc1006_tpkt.h"
#include "s7_pdu.h"
#include "s7_split.h"

s7_wire_floor::~s7_wire_floor()
{
    if (fd_ >= 0) close(fd_);
}

// Sends the first len bytes of out_, which the caller has just built. send may accept only part of
// them, so the loop continues behind what has gone out.
bool s7_wire_floor::send_all(size_t len)
{
    size_t done = 0;
    while (done < len) {
        const ssize_t n = send(fd_, out_.data() + done, len - done, 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

size_t s7_wire_floor::receive_tpkt()
{
    // Every answer comes alone, so reading as much as is there takes no byte
    // of the next one; most answers need a single read.
    size_t have = 0, len = 0;
    // len stays 0 until the header is complete and checked; from then on it is the whole packet's
    // length and the loop's target.
    while (len == 0 || have < len) {
        const ssize_t n = recv(fd_, in_.data() + have, in_.size() - have, 0);
        if (n <= 0) return 0;
        have += static_cast<size_t>(n);
        if (len == 0 && have >= tpkt_header_len &&
            tpkt_check_head(std::span<const uint8_t>(in_.data(), tpkt_header_len), dt_prefix_len, in_.size(),
                            &len) != rfc1006_outcome::ok)
            return 0;
    }
    // More bytes than the header announced also count as a fault, since nothing is kept for the
    // next call.
    return have == len ? len : 0;
}

bool s7_wire_floor::connect_to(const std::string& address, int port, const uint8_t (&local_tsap)[2],
                               const uint8_t (&remote_tsap)[2], uint16_t pdu_wanted)
{
    out_.assign(tpkt_max_len, 0);
    in_.assign(tpkt_max_len, 0);
    // Like the server's socket: no TCP_NODELAY, each PDU goes out in one send.
    fd_ = bench_connect(address, port, false);
    if (fd_ < 0) return false;
    const std::span<const uint8_t> local(local_tsap, 2), remote(remote_tsap, 2);
    size_t len = rfc1006_build_cr(out_, local, remote);
    if (len == 0 || !send_all(len)) return false;
    len = receive_tpkt();
    rfc1006_tpdu_size tpdu{};
    const rfc1006_cc_expect expect{local, remote, false};
    if (len == 0 || rfc1006_check_cc(std::span<const uint8_t>(in_.data(), len), expect, &tpdu) != rfc1006_outcome::ok)
        return false;
    tpdu_size_ = tpdu.size;
    // The request is fitted to the TPDU size just confirmed; the size that later splits the jobs
    // comes from the answer.
    const uint16_t asked = s7_setup_pdu_size(tpdu_size_, pdu_wanted);
    len = s7_build_setup(out_, pdu_ref_, asked);
    if (len == 0 || !send_all(len)) return false;
    len = receive_tpkt();
    return len > 0 && s7_check_setup_answer(std::span<const uint8_t>(in_.data(), len), pdu_ref_, asked,
                                            &pdu_size_) == s7_outcome::ok;
}

bool s7_wire_floor::read(uint16_t db, uint32_t start, uint32_t count, uint8_t* into)
{
    s7_job job = s7_job_start(s7_kind::read, start, count);
    while (!s7_job_done(job)) {
        // With a PDU size of 480, the benchmark's figure of 462 data bytes a read splits 4096
        // bytes into nine exchanges, the last one carrying 400.
        const uint32_t n = s7_job_chunk(job, pdu_size_);
        size_t len = s7_build_read(out_, pdu_ref_, db, job.addr, static_cast<uint16_t>(n));
        // A chunk of 0 would never advance the job, so it ends as a fault before anything is sent.
        if (n == 0 || len == 0 || !send_all(len)) return false;
        len = receive_tpkt();
        std::span<const uint8_t> got;
        if (len == 0 || s7_check_read_answer(std::span<const uint8_t>(in_.data(), len), pdu_ref_,
                                             static_cast<uint16_t>(n), &got) != s7_outcome::ok)
            return false;
        // got points into in_, so the bytes must be copied out before the next answer overwrites
        // them.
        std::copy(got.begin(), got.end(), into + job.offset);
        s7_job_advance(job, static_cast<uint32_t>(got.size()));
    }
    return true;
}

bool s7_wire_floor::write(uint16_t db, uint32_t start, uint32_t count, const uint8_t* from)
{
    s7_job job = s7_job_start(s7_kind::write, start, count);
    while (!s7_job_done(job)) {
        const uint32_t n = s7_job_chunk(job, pdu_size_);
        size_t len = s7_build_write(out_, pdu_ref_, db, job.addr, std::span<const uint8_t>(from + job.offset, n));
        if (n == 0 || len == 0 || !send_all(len)) return false;
        // Advancing before the answer is harmless: job is local and a bad answer ends the call.
        // Chunks acknowledged earlier stay written.
        s7_job_advance(job, n);
        len = receive_tpkt();
        if (len == 0 || s7_check_write_answer(std::span<const uint8_t>(in_.data(), len), pdu_ref_) != s7_outcome::ok)
            return false;
    }
    return true;
}
