// A tags session on server 0 of a link fixture's chain: opened once the
// link is up, closed before the fixture takes the chain down.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qx_tags.h"

// What a link fixture's server tells of its link; -1: not looked at.
struct expected_link {
    int32_t kind;
    int32_t word_moving;
    int32_t max_count = -1;
    int32_t max_start = -1;
};

template <class LinkFixture>
class TagSessionOn : public LinkFixture {
protected:
    using LinkFixture::LinkFixture;
    void open_session()
    {
        char msg[QX_TAGS_MESSAGE_SIZE];
        int code = 0;
        session = qx_tags_use(0, &code, msg, sizeof msg);
        ASSERT_NE(session, nullptr) << msg;
    }
    void TearDown() override
    {
        qx_tags_close(session);
        LinkFixture::TearDown();
    }
    qx_tag tag(const std::string& address, int cpu = 0)
    {
        qx_tag t{};
        char msg[QX_TAGS_MESSAGE_SIZE];
        EXPECT_EQ(qx_tag_parse(address.c_str(), cpu, &t, msg, sizeof msg), 0) << msg;
        return t;
    }
    // Checks server 0's link as the session sees it.
    void expect_link(const expected_link& e)
    {
        qx_tags_link link{};
        ASSERT_EQ(qx_tags_link_info(session, 0, &link), 0);
        EXPECT_EQ(link.kind, e.kind);
        EXPECT_EQ(link.word_moving, e.word_moving);
        if (e.max_count >= 0) {
            EXPECT_EQ(link.max_count, e.max_count);
        }
        if (e.max_start >= 0) {
            EXPECT_EQ(link.max_start, e.max_start);
        }
    }

    qx_tags_session* session = nullptr;
};
