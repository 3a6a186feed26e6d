// Typed tags over qxtcp_server to an S5 PLC on a TCP native link (the
// fetch/write emulator on loopback): whole words on the wire, so bits and
// single bytes are read-modify-writes; read many counted at the emulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx_tags.h"
#include "tag_roundtrip.h"
#include "tag_session.h"
#include "tcp_fixture.h"

namespace {

class TagsTcp : public TagSessionOn<TcpTest> {
protected:
    void start(std::vector<std::string> args = {})
    {
        std::vector<std::string> all = {"--db", "10:8192", "--db", "11:512"};
        all.insert(all.end(), args.begin(), args.end());
        start_link(all, false);
        ASSERT_TRUE(server->wait_connected(0));
        open_session();
    }
};

}  // namespace

TEST_F(TagsTcp, EveryCaseRoundTripsInWholeWords)
{
    start();
    ASSERT_NO_FATAL_FAILURE(expect_link({QX_LINK_TCP_NATIVE, 1, 4096}));
    roundtrip_every_case(session, {0, true, false, 0});
    roundtrip_edges(session, {0, true, false, 0});
}

TEST_F(TagsTcp, BitWriteIsOneFetchAndOneWriteOfItsWord)
{
    start();
    qx_tag bit = tag("DB10.D3.4");
    int fetches = plc->count("REQ fetch"), writes = plc->count("REQ write");
    qx_tag_result r{};
    ASSERT_EQ(qx_tags_write_text(session, &bit, "1", &r), 0) << r.message;
    qx_tags_stats st{};
    qx_tags_last_stats(session, &st);
    EXPECT_EQ(st.jobs, 2);
    ASSERT_TRUE(plc->wait_count("REQ write", writes + 1, 10000));
    EXPECT_EQ(plc->count("REQ fetch"), fetches + 1);
    EXPECT_EQ(plc->count("REQ write"), writes + 1);
    // Data word 3 = bytes 6..7: start word 3, one word.
    EXPECT_NE(plc->log().find(wire_request(true, 10, 3, 1)), std::string::npos) << plc->log();
    EXPECT_NE(plc->log().find(wire_request(false, 10, 3, 1)), std::string::npos) << plc->log();
}

TEST_F(TagsTcp, ReadManyTakesTheJobsTheRuleSaysAndAFailingRangeFailsOnlyItsTags)
{
    start();
    // 200 INTs 10 bytes apart: one range of 1992 bytes, one job. A REAL far
    // away: a second job. An array of 4400 bytes: longer than a job may be
    // on this link, so two jobs of 4096 and 304 bytes. DB 12 is not there.
    std::vector<qx_tag> tags;
    for (int i = 0; i < 200; ++i) tags.push_back(tag("DB10:" + std::to_string(10 * i) + ":INT"));
    tags.push_back(tag("DB10:3000:REAL"));
    tags.push_back(tag("DB11:0:REAL[110]"));
    tags.push_back(tag("DB12.DW0:KF"));
    tags.push_back(tag("DB12.DW1:KF"));
    tags.push_back(tag("DB10.DBX4001.7"));
    std::vector<qx_tag_result> res(tags.size());
    int before = plc->count("REQ fetch");
    EXPECT_EQ(qx_tags_read_many(session, tags.data(), tags.size(), res.data()), 2);
    qx_tags_stats st{};
    qx_tags_last_stats(session, &st);
    // DB10 0..1991, DB10 3000..3003, DB11 0..439, DB12 0..3, DB10 4000..4001.
    EXPECT_EQ(st.jobs, 5);
    EXPECT_EQ(st.failed_jobs, 1);
    ASSERT_TRUE(plc->wait_count("REQ fetch", before + 5, 10000));
    EXPECT_EQ(plc->count("REQ fetch"), before + 5);
    for (size_t i = 0; i < tags.size(); ++i) {
        bool db12 = tags[i].db == 12;
        EXPECT_EQ(res[i].code != 0, db12) << tags[i].address << ": " << res[i].message;
    }
    EXPECT_EQ(res[203].code, -38) << res[203].message;
    qx_tag_results_free(res.data(), res.size());

    // A tag longer than one job: read in two, written in two, value whole.
    qx_tag big = tag("DB10:0:REAL[1100]");
    std::string text;
    for (int i = 0; i < 1100; ++i) text += (i ? "," : "") + std::to_string(i) + ".5";
    qx_tag_result r{};
    ASSERT_EQ(qx_tags_write_text(session, &big, text.c_str(), &r), 0) << r.message;
    qx_tags_last_stats(session, &st);
    EXPECT_EQ(st.jobs, 2);
    ASSERT_EQ(qx_tags_read(session, &big, &r), 0) << r.message;
    qx_tags_last_stats(session, &st);
    EXPECT_EQ(st.jobs, 2);
    ASSERT_EQ(r.value.count, 1100);
    EXPECT_EQ(r.value.items[0].f, 0.5);
    EXPECT_EQ(r.value.items[1099].f, 1099.5);
    qx_tag_results_free(&r, 1);
}

TEST_F(TagsTcp, AFetchThatTimesOutCostsItsHandleNotTheNextRead)
{
    // The PLC leaves the first fetch unanswered: the read ends with the
    // client's time-out, and a later read on the same session gets fresh
    // data, not the late bytes of the first.
    start({"--fault", "silent", "--fault-side", "fetch", "--fault-count", "1"});
    ASSERT_EQ(qx_tags_set_option(session, QX_TAGS_OPT_TIMEOUT, 1), 0);
    std::vector<qx_tag> tags = {tag("DB10:0:INT"), tag("DB11:0:INT")};
    std::vector<qx_tag_result> res(2);
    EXPECT_EQ(qx_tags_read_many(session, tags.data(), 2, res.data()), 2);
    EXPECT_EQ(res[0].code, -40) << res[0].message;
    qx_tag_results_free(res.data(), 2);
    ASSERT_EQ(qx_tags_set_option(session, QX_TAGS_OPT_TIMEOUT, 20), 0);
    qx_tag w = tag("DB10:0:INT");
    qx_tag_result r{};
    ASSERT_EQ(qx_tags_write_text(session, &w, "4711", &r), 0) << r.message;
    // The server drops the silent connection and connects again: read
    // until it is back (bounded).
    bool read = wait_until(
        [&] {
            int failed = qx_tags_read_many(session, tags.data(), 2, res.data());
            bool ok = failed == 0 && res[0].value.num.i == 4711;
            EXPECT_TRUE(failed != 0 || ok) << "read " << res[0].value.num.i;
            qx_tag_results_free(res.data(), 2);
            return failed == 0;
        },
        40000);
    EXPECT_TRUE(read);
}
