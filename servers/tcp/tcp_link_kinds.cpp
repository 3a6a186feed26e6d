// The table of link kinds. A new kind adds its file with its steps and
// one row here.
#include "tcp_link_kind.h"

#include <cstring>

#include "segment_layout.h"

namespace {

// The port of ISO transport on TCP; rows that name it ignore the rc-file's remote port.
inline constexpr int32_t iso_port = 102;

// TCP native must stay first, because link_kind_for falls back to row 0.
const link_kind kinds[] = {
    {
        .code = LINK_TCP_NATIVE,
        .rc_token = "TCP",
        .rc_echo = "simatic is accessed by TCP-native",
        .summary_name = "TCP native",
        .sides = 2,
        .limits = {.max_db = 255, .words = true},
        .fixed_port = 0,
        .tsaps = tsap_form::none,
        .cc_checks_reference = false,
        .write_life = true,
        .clock_command = CMD_CLOCK_RECORD,
        .fixed_s7 = false,
        .steps = &tcp_native_steps,
    },
    {
        .code = LINK_RFC1006,
        .rc_token = "RFC1006",
        .rc_echo = "simatic is accessed by RFC1006",
        .summary_name = "RFC1006   ",
        .sides = 2,
        .limits = {.max_db = 255, .words = true},
        .fixed_port = iso_port,
        .tsaps = tsap_form::text,
        .cc_checks_reference = true,
        .write_life = true,
        .clock_command = CMD_CLOCK_RECORD,
        .fixed_s7 = false,
        .steps = &tcp_rfc1006_steps,
    },
    {
        .code = LINK_S7COM,
        .rc_token = "S7-COM",
        .rc_echo = "simatic is accessed by S7 communication",
        .summary_name = "S7-COM    ",
        .sides = 1,
        .limits = {.max_db = 60999, .words = false},
        .fixed_port = iso_port,
        .tsaps = tsap_form::two_bytes,
        .cc_checks_reference = false,
        .write_life = false,
        .clock_command = CMD_SET_TIME,
        .fixed_s7 = true,
        .steps = &tcp_s7_steps,
    },
};

}  // namespace

// Searches by code instead of indexing, since LINK_UNDEFINED is 255 and would lie far outside the
// three rows.
const link_kind& link_kind_for(link_kind_code code)
{
    for (const link_kind& k : kinds)
        if (k.code == code) return k;
    return kinds[0];
}

const link_kind& plc_kind(const ipag_plc& plc) { return link_kind_for(plc.link_type); }

// The match is exact and case-sensitive, so "tcp" finds nothing. The result points into the static
// table and is never freed.
const link_kind* link_kind_by_token(const char* token)
{
    if (!token) return nullptr;
    for (const link_kind& k : kinds)
        if (std::strcmp(k.rc_token, token) == 0) return &k;
    return nullptr;
}

ip_conn& conn_for(ipag_plc& plc, conn_side side)
{
    // With one side, a fetch job goes to the write connection too.
    return side == conn_side::fetch && plc_kind(plc).sides > 1 ? plc.ipfetch : plc.ipwrite;
}

bool plc_link_up(const ipag_plc& plc)
{
    // Connect and close states all lie below ST_IDLE (100), exchange states above it, so one
    // comparison is enough. A new state's number must keep to this.
    return all_sides(plc, [](const ip_conn& c) { return c.stat >= ST_IDLE; });
}

int32_t ipag_fetch_remote_port(const ipag_plc& plc)
{
    // With remote_port 2000, TCP native fetches on 2001, while RFC1006 gets 102 for both
    // connections.
    const int32_t fixed = plc_kind(plc).fixed_port;
    return fixed ? fixed : plc.remote_port + 1;
}

// A local port of 0 stays 0 and does not become 1.
int32_t ipag_fetch_local_port(const ipag_plc& plc) { return plc.local_port > 0 ? plc.local_port + 1 : 0; }
