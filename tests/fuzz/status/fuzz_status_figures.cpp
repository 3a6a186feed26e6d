// Scribbled segments and statistics areas: whatever bytes another process
// left there, the three faces render without a crash and stay well formed.
// The header and the area lie one after the other in one space, and the
// input is scribbles on it: a 2-byte offset, a length byte and that many
// bytes. Any header and area can be written so, and most runs stay small:
// every counter that is not 0 is lines of its own in both texts, so a run
// over a fully scribbled area costs many times one over a few fields.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "server_stats_layout.h"
#include "status_render.h"
#include "status_sample.h"

namespace {

constexpr size_t space_size = sizeof(shm_header) + sizeof(qx_stats_area);
static_assert(sizeof(shm_header) % 8 == 0 && space_size % 8 == 0, "the area is read in 64-bit words");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<uint64_t> words(space_size / 8);
    auto* space = reinterpret_cast<uint8_t*>(words.data());
    std::memset(space, 0, space_size);
    for (size_t at = 0; at + 3 <= size;) {
        const size_t offset = size_t(data[at] << 8 | data[at + 1]) % space_size;
        size_t n = data[at + 2];
        at += 3;
        if (n > size - at) n = size - at;
        if (n > space_size - offset) n = space_size - offset;
        std::memcpy(space + offset, data + at, n);
        at += n;
    }
    auto* hdr = reinterpret_cast<shm_header*>(space);
    auto* area = reinterpret_cast<qx_stats_area*>(space + sizeof(shm_header));
    // Magic, version and size are made right so the figures are really read.
    area->magic = QX_STATS_MAGIC;
    area->layout_version = QX_STATS_LAYOUT_VERSION;
    area->area_size = sizeof *area;
    area->server_pid = hdr->server_pid;

    // The watches live on between runs (they are large), each run
    // starting them afresh.
    static std::vector<server_watch> servers(2);
    servers[0] = server_watch{};
    servers[1] = server_watch{};
    servers[0].conf = {"/etc/qx/a.rc", "a"};
    servers[1].conf = {"/etc/qx/b.rc", "b"};
    for (int step = 0; step < 3; ++step) {
        watch_take(servers[0], sample_from(hdr, area, sizeof *area, true), 1000000 + step * 1000, 4);
        watch_take(servers[1], sample_from(hdr, nullptr, 0, step == 1), 1000000 + step * 1000, 4);
        area->commands[step].ended[step] += 1ull << 63;
    }
    const std::string metrics = render_metrics(servers);
    const std::string json = render_json(servers, 1000);
    // No raw control character or unescaped tag from the bytes reaches the
    // texts. The C library looks, as a loop here would be traced character
    // by character.
    static const std::string controls = [] {
        std::string r;
        for (char c = 1; c < 0x20; ++c)
            if (c != '\n') r += c;
        return r;
    }();
    static const std::string controls_and_tag = controls + '<';
    if (std::strlen(metrics.c_str()) != metrics.size() ||
        std::strcspn(metrics.c_str(), controls.c_str()) != metrics.size())
        __builtin_trap();
    if (std::strlen(json.c_str()) != json.size() ||
        std::strcspn(json.c_str(), controls_and_tag.c_str()) != json.size())
        __builtin_trap();
    return 0;
}
