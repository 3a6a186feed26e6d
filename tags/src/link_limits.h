// What each kind of link can move in one job: the one table of link kinds.
#pragma once

#include "qx_tags.h"

namespace tags {

// The limits of a link kind (QX_LINK_*).
qx_tags_link link_limits(int kind);
// The largest gap read many merges on a link kind when the session leaves
// it to the link: about where one more job costs as much as the bytes in
// between (bench_tags measures it).
int link_merge_gap(int kind);
// The link kind of a CPU from the server's information record
// (qx512m_svr_info): the server's name and, for qxtcp_server, the CPU's
// entry of the link table (255: not defined, then QX_LINK_UNKNOWN).
int link_kind_of(const void* info, int cpu);

}  // namespace tags
