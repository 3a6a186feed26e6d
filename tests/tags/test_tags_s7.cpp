// Typed tags over qxtcp_server on an S7-COM link (our S7 PLC emulator on
// port 102 of a private network namespace): bytes on the wire, jobs up to
// 65534 bytes; read many counted in the server's link table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iso_fixture.h"
#include "qx_tags.h"
#include "segment_layout.h"
#include "tag_roundtrip.h"
#include "tag_session.h"

namespace {

class TagsS7 : public TagSessionOn<IsoTest> {
protected:
    void start()
    {
        start_link(true);
        // A job handed to a link that is not up yet ends with -32.
        ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
        open_session();
    }
    uint32_t fetch_jobs() const { return shm_load(server->segment()->hdr.link_status[0].fetch_jobs); }
};

}  // namespace

TEST_F(TagsS7, EveryCaseRoundTrips)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(expect_link({QX_LINK_S7COM, 0, 65534}));
    roundtrip_every_case(session, {0, false, false, 0});
    roundtrip_edges(session, {0, false, false, 0});
}

TEST_F(TagsS7, ReadManyTakesTheJobsTheRuleSays)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // DB 10: 100 REALs 8 bytes apart, one range. DB 20: an array of 40000
    // bytes and a DINT right behind it, one range and one job (the server
    // splits it into read var requests). DB 30 does not exist.
    std::vector<qx_tag> tags;
    for (int i = 0; i < 100; ++i) tags.push_back(tag("DB10:" + std::to_string(8 * i) + ":REAL"));
    tags.push_back(tag("DB20:0:LREAL[5000]"));
    tags.push_back(tag("DB20:40010:DINT"));
    tags.push_back(tag("DB30:0:INT"));
    std::vector<qx_tag_result> res(tags.size());
    uint32_t before = fetch_jobs();
    EXPECT_EQ(qx_tags_read_many(session, tags.data(), tags.size(), res.data()), 1);
    ASSERT_TRUE(wait_until([&] { return fetch_jobs() >= before + 3; }, 10000));
    EXPECT_EQ(fetch_jobs(), before + 3);
    for (size_t i = 0; i + 1 < tags.size(); ++i) EXPECT_EQ(res[i].code, 0) << tags[i].address << ": " << res[i].message;
    EXPECT_LT(res.back().code, 0);
    EXPECT_NE(std::string(res.back().message), "");
    qx_tag_results_free(res.data(), res.size());
}
