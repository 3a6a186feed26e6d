// Typed tags through a real qxx_sim: every case of the table written and
// read back, the edges, and read many in the fewest jobs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_fixture.h"
#include "qx7_client.h"
#include "qx_tags.h"
#include "tag_roundtrip.h"
#include "tag_session.h"

namespace {

class TagsSim : public TagSessionOn<ClientTest> {
protected:
    TagsSim()
        : TagSessionOn<ClientTest>("SIMBLOCK\nDELDBS\nGENDB CPU 0 DB 10 SIZE 8192\nGENDB CPU 0 DB 11 SIZE 512\n"
                                   "GENDB CPU 0 DB 266 SIZE 512\nGENDB CPU 2 DB 20 SIZE 65534\nEND\n")
    {
    }
    void SetUp() override
    {
        ClientTest::SetUp();
        open_session();
    }
};

}  // namespace

TEST_F(TagsSim, EveryCaseRoundTrips) { roundtrip_every_case(session, {0, false, true, 0}); }

TEST_F(TagsSim, EdgesOfStringsBitsAndBcd) { roundtrip_edges(session, {0, false, true, 0}); }

TEST_F(TagsSim, LinkIsTheSimulatorsAndMovesBytes)
{
    qx_tags_link link{};
    ASSERT_EQ(qx_tags_link_info(session, 0, &link), 0);
    EXPECT_EQ(link.kind, QX_LINK_SIM);
    EXPECT_EQ(link.word_moving, 0);
    EXPECT_EQ(link.max_count, 65534);
    EXPECT_STREQ(link.name, "qxx_sim");
}

TEST_F(TagsSim, ReadManyMergesRangesAndEachTagHasItsOwnResult)
{
    // 100 INTs 4 bytes apart in DB 10: one range, one job. DB 12 does not
    // exist: its two tags fail with the job's code, nothing else does.
    std::vector<qx_tag> tags;
    unsigned char h = open_handle();
    std::vector<uint8_t> data(400);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3);
    ASSERT_EQ(qx7m_write(0, h, data.data(), 'D', 10, 0, 400, 0, 5), 2);
    for (int i = 0; i < 100; ++i) tags.push_back(tag("DB10:" + std::to_string(4 * i) + ":UINT"));
    tags.push_back(tag("DB12:0:INT"));
    tags.push_back(tag("DB10:6000:REAL"));
    tags.push_back(tag("DB12:8:INT"));
    tags.push_back(tag("DB20:100:DINT", 2));
    std::vector<qx_tag_result> res(tags.size());
    int failed = qx_tags_read_many(session, tags.data(), tags.size(), res.data());
    EXPECT_EQ(failed, 2);
    qx_tags_stats st{};
    qx_tags_last_stats(session, &st);
    EXPECT_EQ(st.jobs, 4);  // DB 10 0..401, DB 10 6000, DB 12, DB 20 of CPU 2
    EXPECT_EQ(st.failed_jobs, 1);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(res[i].code, 0) << res[i].message;
        EXPECT_EQ(res[i].value.num.u, (static_cast<unsigned>(data[4 * i]) << 8) | data[4 * i + 1]) << i;
    }
    EXPECT_EQ(res[100].code, -23);
    EXPECT_EQ(std::string(res[100].message), "-23 requested data block not existing or not accessible");
    EXPECT_EQ(res[101].code, 0) << res[101].message;
    EXPECT_EQ(res[102].code, -23);
    EXPECT_EQ(res[103].code, 0) << res[103].message;
    qx_tag_results_free(res.data(), res.size());

    // One job per tag when merging is off.
    ASSERT_EQ(qx_tags_set_option(session, QX_TAGS_OPT_MERGE, 0), 0);
    EXPECT_EQ(qx_tags_read_many(session, tags.data(), 100, res.data()), 0);
    qx_tags_last_stats(session, &st);
    EXPECT_EQ(st.jobs, 100);
    qx_tag_results_free(res.data(), 100);
    // A gap above the setting starts a new range.
    ASSERT_EQ(qx_tags_set_option(session, QX_TAGS_OPT_MERGE, 1), 0);
    ASSERT_EQ(qx_tags_set_option(session, QX_TAGS_OPT_GAP, 1), 0);
    EXPECT_EQ(qx_tags_read_many(session, tags.data(), 10, res.data()), 0);
    qx_tags_last_stats(session, &st);
    EXPECT_EQ(st.jobs, 10);
    qx_tag_results_free(res.data(), 10);
    ASSERT_EQ(qx_tags_set_option(session, QX_TAGS_OPT_GAP, 2), 0);
    EXPECT_EQ(qx_tags_read_many(session, tags.data(), 10, res.data()), 0);
    qx_tags_last_stats(session, &st);
    EXPECT_EQ(st.jobs, 1);
    qx_tag_results_free(res.data(), 10);
}

TEST_F(TagsSim, BadArgumentsAndOptions)
{
    qx_tag junk{};
    qx_tag_result r{};
    EXPECT_EQ(qx_tags_read(session, &junk, &r), QX_TAGS_E_ARG);
    EXPECT_EQ(qx_tags_set_option(session, QX_TAGS_OPT_HANDLES, 0), QX_TAGS_E_ARG);
    EXPECT_EQ(qx_tags_set_option(session, 99, 1), QX_TAGS_E_ARG);
    EXPECT_EQ(qx_tags_get_option(session, QX_TAGS_OPT_GAP), -1);
    EXPECT_EQ(qx_tags_set_option(session, QX_TAGS_OPT_GAP, -2), QX_TAGS_E_ARG);
    qx_tag t = tag("DB10:0:INT");
    EXPECT_EQ(qx_tags_write_text(session, &t, "x", &r), QX_TAGS_E_VALUE);
    EXPECT_NE(std::string(r.message).find("is no number"), std::string::npos) << r.message;
}

TEST_F(TagsSim, AFetchThatTimedOutNeverAnswersALaterRead)
{
    // The server is stopped while a read waits: the read ends with the
    // client's time-out, its job stays in the block. The server then
    // carries it out; a later read of other bytes on the same handle must
    // get its own data, not the late answer of the first.
    unsigned char h = open_handle();
    uint8_t first[2] = {0x11, 0x11}, second[2] = {0x22, 0x22};
    ASSERT_EQ(qx7m_write(0, h, first, 'D', 10, 0, 2, 0, 5), 2);
    ASSERT_EQ(qx7m_write(0, h, second, 'D', 10, 100, 2, 0, 5), 2);
    ASSERT_EQ(qx_tags_set_option(session, QX_TAGS_OPT_HANDLES, 1), 0);
    ASSERT_EQ(qx_tags_set_option(session, QX_TAGS_OPT_TIMEOUT, 1), 0);
    qx_tag a = tag("DB10:0:WORD"), b = tag("DB10:100:WORD");
    qx_tag_result r{};
    ASSERT_EQ(qx_tags_read(session, &b, &r), 0) << r.message;  // the session's handle is open
    qx_tag_results_free(&r, 1);
    {
        paused_server paused(sim_.process().pid());
        EXPECT_EQ(qx_tags_read(session, &a, &r), -40) << r.message;
    }
    qx_tag_results_free(&r, 1);
    ASSERT_EQ(qx_tags_set_option(session, QX_TAGS_OPT_TIMEOUT, 30), 0);
    ASSERT_EQ(qx_tags_read(session, &b, &r), 0) << r.message;
    EXPECT_EQ(r.value.num.u, 0x2222u);
    qx_tag_results_free(&r, 1);
}
