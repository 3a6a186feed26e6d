/*
 * Plays the client side of a connection over one blocking TCP socket, for tests of the PLC side.
 * The codecs build and check the bytes; the code here only moves them and bounds each wait with
 * poll. A test connects, opens the transport connection, and then either negotiates a PDU size and
 * reads and writes variables, or exchanges messages cut into DT TPDUs. Requests and answers
 * alternate strictly, since nothing here matches a late answer to its request.
 */
#include "s7_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "rfc1006_tpkt.h"

s7_test_client::s7_test_client(const std::string& address, int port, int timeout_ms)
    : timeout_ms_(timeout_ms)
{
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Takes numeric IPv4 addresses only. A bad address or a refused connection leaves connected_
    // false, which the caller has to test.
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1)
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

s7_test_client::~s7_test_client() { close(fd_); }

bool s7_test_client::send_all(const uint8_t* p, size_t n)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the whole test program. A partial send counts as failure.
    return ::send(fd_, p, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

size_t s7_test_client::recv_some(uint8_t* p, size_t n)
{
    pollfd pf{fd_, POLLIN, 0};
    if (poll(&pf, 1, timeout_ms_) <= 0)
        return 0;
    const ssize_t got = recv(fd_, p, n, 0);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

// TCP may deliver the bytes in pieces of any size, so this loops. The time-out applies to each
// piece, not to the whole.
bool s7_test_client::recv_exact(uint8_t* p, size_t n)
{
    for (size_t done = 0, guard = 0; done < n; ++guard) {
        const size_t got = recv_some(p + done, n - done);
        if (got == 0 || guard > 100000)
            return false;
        done += got;
    }
    return true;
}

s7_test_client::bytes_t s7_test_client::recv_tpkt()
{
    bytes_t b(4);
    if (!recv_exact(b.data(), 4))
        return {};
    size_t len = 0;
    if (tpkt_check_head(b, 4, 65535, &len) != rfc1006_outcome::ok)
        return b;
    // The length in the head counts the head itself: for a length of 22, 18 bytes are still to
    // come.
    b.resize(len);
    return recv_exact(b.data() + 4, len - 4) ? b : bytes_t{};
}

rfc1006_outcome s7_test_client::recv_message(rfc1006_gather& g)
{
    rfc1006_outcome o = rfc1006_outcome::incomplete;
    for (int guard = 0; guard < 100000 && o == rfc1006_outcome::incomplete; ++guard) {
        uint8_t buf[4096];
        // Never asks for more than the gatherer wants, so the start of a following message stays
        // in the socket.
        const size_t want = std::min(rfc1006_gather_wanted(g), sizeof buf);
        const size_t n = recv_some(buf, want);
        if (n == 0)
            return rfc1006_outcome::incomplete;
        size_t used = 0;
        o = rfc1006_gather_feed(g, std::span<const uint8_t>(buf, n), &used);
    }
    return o;
}

// done is the position in msg and moves on with each TPDU built. With a size of 512, 1016 bytes go
// out as TPDUs of 512, 512 and 13 bytes, 7 of each being headers.
bool s7_test_client::send_in_dts(const bytes_t& msg, size_t tpdu_size)
{
    bytes_t out(tpdu_size);
    size_t done = 0;
    for (int guard = 0; guard < 100000 && done < msg.size(); ++guard) {
        const size_t n = rfc1006_build_next_dt(out, tpdu_size, msg, &done);
        if (n == 0 || !send_all(out.data(), n))
            return false;
    }
    return done == msg.size();
}

rfc1006_outcome s7_test_client::open(const bytes_t& local, const bytes_t& remote, rfc1006_tpdu_size* tpdu,
                                     bool text_tsaps)
{
    uint8_t cr[64];
    const size_t n = rfc1006_build_cr(cr, local, remote);
    if (!send_all(cr, n))
        return rfc1006_outcome::incomplete;
    // An empty answer, after a time-out or a closed connection, goes to the check like any other
    // and comes back as its outcome.
    const bytes_t cc = recv_tpkt();
    rfc1006_cc_expect expect{local, remote, text_tsaps};
    return rfc1006_check_cc(cc, expect, tpdu);
}

s7_outcome s7_test_client::setup(uint16_t asked, uint16_t* granted)
{
    uint8_t req[32];
    send_all(req, s7_build_setup(req, 2, asked));
    return s7_check_setup_answer(recv_tpkt(), 2, asked, granted);
}

s7_outcome s7_test_client::read(uint16_t db, uint32_t addr, uint16_t count, bytes_t* data)
{
    uint8_t req[64];
    send_all(req, s7_build_read(req, 2, db, addr, count));
    const bytes_t answer = recv_tpkt();
    std::span<const uint8_t> got;
    const s7_outcome o = s7_check_read_answer(answer, 2, count, &got);
    // got is only a view, so the bytes are copied out before answer goes away. Whatever data held
    // before is replaced.
    data->assign(got.begin(), got.end());
    return o;
}

s7_outcome s7_test_client::write(uint16_t db, uint32_t addr, const bytes_t& data)
{
    // Leaves 64 bytes of room for the headers beside the data.
    bytes_t req(64 + data.size());
    send_all(req.data(), s7_build_write(req, 2, db, addr, data));
    return s7_check_write_answer(recv_tpkt(), 2);
}
