// A tags session on server 0 of a link fixture's chain: opened once the
// link is up, closed before the fixture takes the chain down.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qx_tags.h"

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

    qx_tags_session* session = nullptr;
};
