// The table of link kinds. A new kind adds its file with its steps and
// one row here.
#include "tcp_link_kind.h"

#include <cstring>

#include "segment_layout.h"

namespace {

inline constexpr int32_t iso_port = 102;

// TCP native has to stay the first row, because link_kind_for falls back to kinds[0].
const link_kind kinds[] = {
    {LINK_TCP_NATIVE, "TCP", "simatic is accessed by TCP-native", "TCP native", 2, {255, true}, 0, tsap_form::none, false, true, CMD_CLOCK_RECORD, false,
     &tcp_native_steps},
    {LINK_RFC1006, "RFC1006", "simatic is accessed by RFC1006", "RFC1006   ", 2, {255, true}, iso_port, tsap_form::text, true, true, CMD_CLOCK_RECORD,
     false, &tcp_rfc1006_steps},
    {LINK_S7COM, "S7-COM", "simatic is accessed by S7 communication", "S7-COM    ", 1, {60999, false}, iso_port, tsap_form::two_bytes, false, false, CMD_SET_TIME,
     true, &tcp_s7_steps},
};

}  // namespace

const link_kind& link_kind_for(link_kind_code code)
{
    for (const link_kind& k : kinds)
        if (k.code == code) return k;
    return kinds[0];
}

const link_kind& plc_kind(const ipag_plc& plc) { return link_kind_for(plc.link_type); }

const link_kind* link_kind_by_token(const char* token)
{
    // strcmp must not be given a null pointer; the match itself is exact, case included.
    if (!token) return nullptr;
    for (const link_kind& k : kinds)
        if (std::strcmp(k.rc_token, token) == 0) return &k;
    return nullptr;
}

ip_conn& conn_for(ipag_plc& plc, conn_side side)
{
    // On a kind with one connection a fetch gets ipwrite as well.
    return side == conn_side::fetch && plc_kind(plc).sides > 1 ? plc.ipfetch : plc.ipwrite;
}

bool plc_link_up(const ipag_plc& plc)
{
    // Connect states (up to 80) and close states (90 to 96) lie below ST_IDLE (100), exchange
    // states (110 to 150) above it, so new states must keep that order.
    return all_sides(plc, [](const ip_conn& c) { return c.stat >= ST_IDLE; });
}

int32_t ipag_fetch_remote_port(const ipag_plc& plc)
{
    const int32_t fixed = plc_kind(plc).fixed_port;
    // A remote_port of 2000 gives 2001 on TCP native, but 102 on the ISO kinds.
    return fixed ? fixed : plc.remote_port + 1;
}

// An unset local port stays 0 instead of becoming port 1.
int32_t ipag_fetch_local_port(const ipag_plc& plc) { return plc.local_port > 0 ? plc.local_port + 1 : 0; }
