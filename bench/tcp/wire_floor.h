// The wire's floor for the fetch/write link: the same request headers and
// data the server sends, straight over two sockets to the same emulator,
// one job at a time, no segment and no server in between.
#pragma once

#include <cstdint>
#include <string>

class wire_floor {
public:
    ~wire_floor();
    // Writes on port, fetches on port + 1, as the server's TCP native link.
    bool connect_to(const std::string& address, int port);
    // One job of count bytes of DB db from byte 0 (S7 addressing); false on any fault.
    bool fetch(uint8_t db, int32_t count, uint8_t* into);
    bool write(uint8_t db, int32_t count, const uint8_t* from);

private:
    bool exchange(int fd, uint8_t opcode, uint8_t db, int32_t count, const uint8_t* data, uint8_t* into);
    int write_fd_ = -1, fetch_fd_ = -1;
};
