// A segment of the server layout made by the test itself, laid out as a
// freshly started server leaves it; removed again in the destructor.
#pragma once

#include <string>

#include "segment_layout.h"

class made_segment {
public:
    explicit made_segment(const std::string& key_file);
    ~made_segment();
    made_segment(const made_segment&) = delete;
    made_segment& operator=(const made_segment&) = delete;

    bool ok() const { return seg_ != nullptr; }
    shm_segment* seg() const { return seg_; }
    // Removes the segment now (as a server does at its end); the test's
    // own attachment stays valid.
    void remove();

private:
    int id_ = -1;
    shm_segment* seg_ = nullptr;
};
