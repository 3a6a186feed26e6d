// Typed tags over qx512_server (RK 512 on 3964R) to the PLC emulator on a
// pseudo-terminal: whole words on the line and starts up to byte 510.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx_tags.h"
#include "serial_fixture.h"
#include "tag_roundtrip.h"

namespace {

class TagsSerial : public SerialTest {
protected:
    void SetUp() override
    {
        start();
        char msg[QX_TAGS_MESSAGE_SIZE];
        int code = 0;
        session = qx_tags_use(0, &code, msg, sizeof msg);
        ASSERT_NE(session, nullptr) << msg;
    }
    void TearDown() override
    {
        qx_tags_close(session);
        SerialTest::TearDown();
    }
    qx_tags_session* session = nullptr;
};

}  // namespace

TEST_F(TagsSerial, EveryCaseRoundTripsInWholeWords)
{
    qx_tags_link link{};
    ASSERT_EQ(qx_tags_link_info(session, 0, &link), 0);
    EXPECT_EQ(link.kind, QX_LINK_RK512);
    EXPECT_EQ(link.word_moving, 1);
    EXPECT_EQ(link.max_start, 510);
    roundtrip_every_case(session, {0, true, false, 0});
    roundtrip_edges(session, {0, true, false, 0});
}
