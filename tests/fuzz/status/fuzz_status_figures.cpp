// Scribbled segments and statistics areas: whatever bytes another process
// left there, the three faces render without a crash and stay well formed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "server_stats_layout.h"
#include "status_render.h"
#include "status_sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<uint8_t> hdr_bytes(sizeof(shm_header));
    static std::vector<uint8_t> stats_bytes(sizeof(qx_stats_area));
    std::memset(hdr_bytes.data(), 0, hdr_bytes.size());
    std::memset(stats_bytes.data(), 0, stats_bytes.size());
    // The input lays over the header first, then over the area; magic,
    // version and size are made right so the figures are really read.
    const size_t to_hdr = size < hdr_bytes.size() ? size : hdr_bytes.size();
    std::memcpy(hdr_bytes.data(), data, to_hdr);
    const size_t to_stats = size - to_hdr < stats_bytes.size() ? size - to_hdr : stats_bytes.size();
    std::memcpy(stats_bytes.data(), data + to_hdr, to_stats);
    auto* hdr = reinterpret_cast<shm_header*>(hdr_bytes.data());
    auto* area = reinterpret_cast<qx_stats_area*>(stats_bytes.data());
    area->magic = QX_STATS_MAGIC;
    area->layout_version = QX_STATS_LAYOUT_VERSION;
    area->area_size = sizeof *area;
    area->server_pid = hdr->server_pid;

    std::vector<server_watch> servers(2);
    servers[0].conf = {"/etc/qx/a.rc", "a"};
    servers[1].conf = {"/etc/qx/b.rc", "b"};
    for (int step = 0; step < 3; ++step) {
        watch_take(servers[0], sample_from(hdr, area, sizeof *area, true), 1000000 + step * 1000, 4);
        watch_take(servers[1], sample_from(hdr, nullptr, 0, step == 1), 1000000 + step * 1000, 4);
        area->commands[step].ended[step] += 1ull << 63;
    }
    const std::string metrics = render_metrics(servers);
    const std::string json = render_json(servers, 1000);
    // No raw control character or unescaped tag from the bytes reaches the texts.
    for (char c : metrics)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n') __builtin_trap();
    for (char c : json)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == '<') __builtin_trap();
    return 0;
}
