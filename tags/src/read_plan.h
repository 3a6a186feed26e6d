// Read many: which jobs fetch which tags. Pure: tags and link limits in,
// ranges and their jobs out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qx_tags.h"

namespace tags {

struct plan_job {
    int start;  // bytes
    int count;
};

// One range of a block: the bytes some tags share, fetched by one or more
// jobs (more only when one tag alone is longer than a job may be).
struct plan_range {
    int cpu;
    int block_typ;
    int db;
    int start;
    int end;                  // one past the last byte
    std::vector<size_t> tags; // indices into the caller's tags
    std::vector<plan_job> jobs;
};

// The bytes a tag needs on a link: its own, widened to whole words where
// the link moves words.
void tag_span(const qx_tag& t, const qx_tags_link& link, int& start, int& end);

// Whether a link can reach the tag at all: its block number, and its last
// byte from the highest start a job may have. false with the reason.
bool link_reaches(const qx_tag& t, const qx_tags_link& link, bool write, std::string& why);

// links_by_cpu and gap_by_cpu (largest hole merged) for each CPU 0..15;
// merge false: one range per tag.
std::vector<plan_range> plan_reads(const qx_tag* tags, size_t n, const qx_tags_link* links_by_cpu,
                                   const int* gap_by_cpu, bool merge);

}  // namespace tags
