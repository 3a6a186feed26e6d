// A session: one attached server number, the job handles it opened, its
// options and the counts of its last call.
#pragma once

#include <string>
#include <vector>

#include "qx_tags.h"

struct qx_tags_session {
    int server = 0;
    bool attached_here = false;  // qx_tags_open attached it, so close detaches
    std::vector<unsigned char> handles;
    int gap = -1;  // -1: each link's own
    bool merge = true;
    int max_handles = 4;
    int timeout_s = 5;
    bool german = false;
    qx_tags_stats stats{};
};

namespace tags {

// Opens job handles up to want (at least one); 0, or the code of the
// failed open when there is none.
int ensure_handles(qx_tags_session& s, int want);
// The links of all 16 CPUs from the server's information.
int session_links(qx_tags_session& s, qx_tags_link (&links)[16]);
// "-23 requested data block not existing or not accessible".
std::string job_text(const qx_tags_session& s, int code, int status, int kstatus);

}  // namespace tags
