// Typed tags over qx512_server (RK 512 on 3964R) to the PLC emulator on a
// pseudo-terminal: whole words on the line and starts up to byte 510.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx_tags.h"
#include "serial_fixture.h"
#include "tag_roundtrip.h"
#include "tag_session.h"

namespace {

class TagsSerial : public TagSessionOn<SerialTest> {
protected:
    void SetUp() override
    {
        start();
        open_session();
    }
};

}  // namespace

TEST_F(TagsSerial, EveryCaseRoundTripsInWholeWords)
{
    ASSERT_NO_FATAL_FAILURE(expect_link({QX_LINK_RK512, 1, -1, 510}));
    roundtrip_every_case(session, {0, true, false, 0});
    roundtrip_edges(session, {0, true, false, 0});
}

TEST_F(TagsSerial, ReadsReachPastTheHighestStartAndWritesDoNot)
{
    // RK 512 jobs start at bytes 0..510: a tag at 600 is read by a job
    // from 510; writing it would need a start of 600, refused without a job.
    unsigned char h = open_handle();
    std::vector<uint8_t> data(100, 0);
    data[90] = 0x12, data[91] = 0x34;  // bytes 600 and 601
    ASSERT_EQ(qx7m_write(0, h, data.data(), 'D', 10, 510, 100, 0, 10), 2);
    qx_tag t{};
    char msg[QX_TAGS_MESSAGE_SIZE];
    ASSERT_EQ(qx_tag_parse("DB10:600:INT", 0, &t, msg, sizeof msg), 0);
    qx_tag_result r{};
    ASSERT_EQ(qx_tags_read(session, &t, &r), 0) << r.message;
    EXPECT_EQ(r.value.num.i, 0x1234);
    qx_tag_results_free(&r, 1);
    EXPECT_EQ(qx_tags_write_text(session, &t, "1", &r), QX_TAGS_E_LIMIT);
    EXPECT_EQ(std::string(r.message),
              "DB10:600:INT: bytes up to 601 beyond what RK 512 can write (jobs start at 0..510 with up to 4096 bytes)");
    qx_tags_stats st{};
    qx_tags_last_stats(session, &st);
    EXPECT_EQ(st.jobs, 0);
    ASSERT_EQ(qx_tag_parse("DB300:0:INT", 0, &t, msg, sizeof msg), 0);
    EXPECT_EQ(qx_tags_read(session, &t, &r), QX_TAGS_E_LIMIT);
    EXPECT_EQ(std::string(r.message), "DB300:0:INT: DB 300 above 255, the highest of RK 512");
    qx_tags_last_stats(session, &st);
    EXPECT_EQ(st.jobs, 0);
}
