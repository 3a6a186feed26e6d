// The library's version and the identity of an attached server.
#include <cstring>

#include "client_state.h"
#include "qx7_client.h"
#include "qx_version.h"

namespace {
constexpr char library_version[] = QX_VERSION_TEXT;
static_assert(sizeof library_version <= 8, "callers give qx_version 8 bytes");
static_assert(QX512_INFO_SIZE <= sizeof(shm_header));
}  // namespace

extern "C" {

char* qx_version(char* buf)
{
    if (buf) std::memcpy(buf, library_version, sizeof library_version);
    return buf;
}

char* qx7_version(char* buf) { return qx_version(buf); }

int qx512m_svr_info(int server, void* info)
{
    if (info) {
        char* rec = static_cast<char*>(info);
        std::memset(rec, 0, QX512_INFO_SIZE);
        std::memcpy(rec, "--NONE--", 9);
        static const int dash_fields[] = {16, 32, 48, 80};
        for (int at : dash_fields) std::memcpy(rec + at, "----", 5);
    }
    if (!server_number_ok(server)) return -50;
    const qx512_cstruct& s = qx512_cstruct_array[server];
    if (!s.attached || !s.segment) return -98;
    if (info) std::memcpy(info, slot_segment(s), QX512_INFO_SIZE);
    return 0;
}

int qx7m_svr_info(int server, void* info) { return qx512m_svr_info(server, info); }

}  // extern "C"
