// The library's version, the identity of an attached server and its
// line-quality totals.
#include <cstring>

#include "client_state.h"
#include "qx7_client.h"
#include "qx_version.h"

namespace {
constexpr char library_version[] = QX_VERSION_TEXT;
static_assert(sizeof library_version <= 8, "callers give qx_version 8 bytes");
static_assert(QX512_INFO_SIZE <= sizeof(shm_header));

// The header belongs to the server, which may write it meanwhile (its pid,
// the link table): it is read in 8-byte words through the accessor. Every
// field is naturally aligned and at most 8 bytes wide, so none is torn.
static_assert(alignof(shm_header) >= sizeof(uint64_t));
static_assert(QX512_INFO_SIZE % sizeof(uint64_t) == 0);

void read_header_record(const shm_header& hdr, char* rec)
{
    const uint64_t* words = reinterpret_cast<const uint64_t*>(&hdr);
    for (size_t i = 0; i < QX512_INFO_SIZE / sizeof(uint64_t); ++i) {
        uint64_t w = shm_load(words[i]);
        std::memcpy(rec + i * sizeof w, &w, sizeof w);
    }
}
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
    if (!server_number_ok(server)) return RET_BAD_SERVER;
    const qx512_cstruct& s = qx512_cstruct_array[server];
    if (!s.attached || !s.segment) return RET_NO_SERVER;
    if (info) read_header_record(slot_segment(s)->hdr, static_cast<char*>(info));
    return 0;
}

int qx7m_svr_info(int server, void* info) { return qx512m_svr_info(server, info); }

int qx512m_line_totals(int server, qx512_line_totals* totals)
{
    qx512_line_totals t{};
    int rc = 0;
    if (!server_number_ok(server)) rc = RET_BAD_SERVER;
    else if (!qx512_cstruct_array[server].attached || !qx512_cstruct_array[server].segment)
        rc = RET_NO_SERVER;
    else {
        for (const auto& b : slot_segment(qx512_cstruct_array[server])->blocks) {
            if (shm_load(b.command) == CMD_FREE) continue;
            t.tot_send += shm_load(b.tot_send);
            t.tot_send_err += shm_load(b.tot_send_err);
            t.tot_recv += shm_load(b.tot_recv);
            t.tot_recv_err += shm_load(b.tot_recv_err);
            t.old_send += shm_load(b.old_send);
            t.old_send_err += shm_load(b.old_send_err);
            t.old_recv += shm_load(b.old_recv);
            t.old_recv_err += shm_load(b.old_recv_err);
        }
    }
    if (totals) *totals = t;
    return rc;
}

}  // extern "C"
