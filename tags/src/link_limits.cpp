#include "link_limits.h"

#include <cstring>

#include "segment_layout.h"

namespace tags {

namespace {

// The servers' own checks decide; these are the same numbers, so that a
// batch never builds a job the server would refuse for its size.
const qx_tags_link table[] = {
    {QX_LINK_UNKNOWN, 1, 255, 510, 4096, 4096, "unknown"},
    {QX_LINK_SIM, 0, 60999, 65532, 65534, 65534, "qxx_sim"},
    {QX_LINK_TCP_NATIVE, 1, 255, 4096, 4096, 65534, "TCP native"},
    {QX_LINK_RFC1006, 1, 255, 4096, 4096, 65534, "RFC1006"},
    {QX_LINK_S7COM, 0, 60999, 65533, 65534, 65534, "S7-COM"},
    {QX_LINK_RK512, 1, 255, 510, 4096, 4096, "RK 512"},
    {QX_LINK_AS511, 1, 255, 510, 4096, 4096, "AS511"},
};

// A job costs about 0.35 ms on TCP links against about 1 us a byte; on a
// serial line at 9600 baud a byte costs 1 ms and a job some 20 bytes of
// telegram heads and handshakes; the simulator's bytes are nearly free.
const struct {
    int kind;
    int gap;
} merge_gaps[] = {
    {QX_LINK_UNKNOWN, 16}, {QX_LINK_SIM, 4096}, {QX_LINK_TCP_NATIVE, 256}, {QX_LINK_RFC1006, 256},
    {QX_LINK_S7COM, 256},  {QX_LINK_RK512, 16}, {QX_LINK_AS511, 16},
};

bool named(const shm_header& h, const char* name)
{
    size_t n = std::strlen(name);
    return std::strncmp(h.server_name, name, n) == 0 && (h.server_name[n] == ' ' || h.server_name[n] == '\0');
}

}  // namespace

qx_tags_link link_limits(int kind)
{
    for (const auto& l : table)
        if (l.kind == kind) return l;
    return table[0];
}

int link_merge_gap(int kind)
{
    for (const auto& g : merge_gaps)
        if (g.kind == kind) return g.gap;
    return merge_gaps[0].gap;
}

int link_kind_of(const void* info, int cpu)
{
    shm_header h;
    static_assert(sizeof h >= 1024);
    std::memset(&h, 0, sizeof h);
    std::memcpy(&h, info, 1024);
    // The link table's kind byte: 0 TCP native, 1 RFC 1006, 2 S7.
    static const int tcp_kinds[] = {QX_LINK_TCP_NATIVE, QX_LINK_RFC1006, QX_LINK_S7COM};
    static const struct {
        const char* name;
        int kind;
    } servers[] = {{"qxx_sim", QX_LINK_SIM}, {"qx512_server", QX_LINK_RK512}, {"qx511_server", QX_LINK_AS511}};
    for (const auto& s : servers)
        if (named(h, s.name)) return s.kind;
    if (!named(h, "qxtcp_server") || cpu < 0 || cpu >= shm_max_links) return QX_LINK_UNKNOWN;
    unsigned k = h.link_status[cpu].link_kind;
    return k < 3 ? tcp_kinds[k] : QX_LINK_UNKNOWN;
}

}  // namespace tags
