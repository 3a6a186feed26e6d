/*
 * Runs fetch and write jobs as single request and acknowledge exchanges over two TCP sockets, one
 * for each direction. Both directions share one exchange routine, where the null pointer among
 * data and into tells which way the bytes go. connect_to must have succeeded first.
 */
#include "wire_floor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bench_socket.h"
#include "fetch_write_telegram.h"

namespace {

// TCP may deliver an answer in pieces, so this reads until n bytes are there; a closed connection
// or an error ends it with false.
bool read_all(int fd, uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

wire_floor::~wire_floor()
{
    if (write_fd_ >= 0) close(write_fd_);
    if (fetch_fd_ >= 0) close(fetch_fd_);
}

bool wire_floor::connect_to(const std::string& address, int port)
{
    write_fd_ = bench_connect(address, port, true);
    fetch_fd_ = bench_connect(address, port + 1, true);
    // If only one connection succeeds, its socket stays open until the destructor closes it.
    return write_fd_ >= 0 && fetch_fd_ >= 0;
}

bool wire_floor::exchange(int fd, uint8_t opcode, uint8_t db, int32_t count, const uint8_t* data, uint8_t* into)
{
    std::vector<uint8_t> out(fw_header_size + (data ? static_cast<size_t>(count) : 0));
    // The length field counts 16-bit words, so 4096 bytes are requested as 2048.
    fw_build_request(out.data(), fw_request{opcode, fw_org_db, db, fw_start_field(0, true),
                                            static_cast<uint16_t>((count + 1) / 2)});
    if (data) std::memcpy(out.data() + fw_header_size, data, static_cast<size_t>(count));
    if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return false;
    uint8_t ack[fw_header_size];
    if (!read_all(fd, ack, sizeof ack)) return false;
    uint8_t error = 0;
    if (fw_check_ack(ack, sizeof ack, &error) != fw_ack_verdict::ok) return false;
    // Only a fetch has data behind the acknowledge header.
    return into == nullptr || read_all(fd, into, static_cast<size_t>(count));
}

bool wire_floor::fetch(uint8_t db, int32_t count, uint8_t* into)
{
    return exchange(fetch_fd_, fw_op_fetch, db, count, nullptr, into);
}

bool wire_floor::write(uint8_t db, int32_t count, const uint8_t* from)
{
    return exchange(write_fd_, fw_op_write, db, count, from, nullptr);
}
