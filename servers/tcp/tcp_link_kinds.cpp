// The table of link kinds. A new kind adds its file with its steps and
// one line here.
#include "tcp_link_kind.h"

const link_kind_steps* link_kind_steps_for(link_kind_code kind)
{
    switch (kind) {
    case LINK_TCP_NATIVE: return &tcp_native_steps;
    case LINK_RFC1006: return &tcp_rfc1006_steps;
    case LINK_S7COM: return &tcp_s7_steps;
    default: return nullptr;
    }
}
