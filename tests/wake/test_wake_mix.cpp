// Old and new pacing in every mix: a server and a client with and without
// the wake-ups complete the same jobs with the same results. A side that
// is off never touches the words, so its peer's waits run their full
// length; the words show which side took part.
#include "wake_jobs.h"

namespace {

struct wake_mix {
    const char* name;
    bool server_fast;
    bool client_fast;
};

void PrintTo(const wake_mix& m, std::ostream* os) { *os << m.name; }

class WakeMix : public ::testing::TestWithParam<wake_mix> {};

TEST_P(WakeMix, EveryJobCompletesAlike)
{
    const wake_mix& m = GetParam();
    wake_pair pair(m.server_fast, m.client_fast);
    std::string why;
    ASSERT_TRUE(pair.up(&why)) << why;
    const shm_header& hdr = pair.segment()->hdr;

    run_job_table(0x21);

    // A client with wake-ups rang for every command; one without never did.
    if (m.client_fast)
        EXPECT_GT(wake_load(hdr.doorbell), 20u);
    else
        EXPECT_EQ(wake_load(hdr.doorbell), 0u);
    uint32_t signals = 0;
    for (const auftr_block& b : pair.segment()->blocks) {
        signals += wake_load(b.result_seq);
        // Every wait of the client took its flag down again.
        EXPECT_EQ(wake_load(b.client_waiting), 0u);
    }
    // A server without them never signals, and the client still got every result.
    if (m.server_fast)
        EXPECT_GT(signals, 20u);
    else
        EXPECT_EQ(signals, 0u);
}

// The mark tells the server that it need not look for this client's jobs:
// only a client that rings sets it, and a closed block never keeps it.
TEST_P(WakeMix, AnOpenBlockCarriesTheRingMarkOnlyWhileItsClientRings)
{
    const wake_mix& m = GetParam();
    wake_pair pair(m.server_fast, m.client_fast);
    std::string why;
    ASSERT_TRUE(pair.up(&why)) << why;
    const int h = qx512m_open_auftr(0, 64, 10);
    ASSERT_GE(h, 0);
    auftr_block& b = pair.block_of(static_cast<unsigned char>(h));
    EXPECT_EQ(shm_load(b.client_rings), m.client_fast ? ring_mark : 0);
    EXPECT_EQ(qx512m_close_auftr(0, static_cast<unsigned char>(h), 10), 0);
    EXPECT_EQ(shm_load(b.client_rings), 0);
}

// While every open block's client rings the simulator waits longer between
// looks; a client that never rings, coming in then, is still served: its
// mailbox steps and its jobs complete as before.
TEST(WakeMixedClients, AClientThatNeverRingsIsServedBesideOnesThatRing)
{
    wake_pair pair(true, true);
    std::string why;
    ASSERT_TRUE(pair.up(&why)) << why;
    const int ringing = qx512m_open_auftr(0, 64, 10);
    ASSERT_GE(ringing, 0);
    const std::string quiet_rc = pair.write_client_rc("quiet.rc", false);
    ASSERT_EQ(qx512m_open_shm(1, quiet_rc.c_str(), -1), 0);
    for (int round = 0; round < 3; ++round) {
        const int h = qx512m_open_auftr(1, 64, 10);
        ASSERT_GE(h, 0);
        const int nr = getserver(1)->handles[h].job_block;
        ASSERT_GE(nr, 0);
        EXPECT_EQ(shm_load(pair.segment()->blocks[nr].client_rings), 0);
        uint8_t out[2] = {static_cast<uint8_t>(round), 0x5A}, in[2] = {};
        EXPECT_EQ(qx7m_write(1, static_cast<unsigned char>(h), out, 'D', 30, 10, 2, 2, 10), 2);
        EXPECT_EQ(qx7m_fetch(1, static_cast<unsigned char>(h), in, 'D', 30, 10, 2, 2, 10), 1);
        EXPECT_EQ(in[0], out[0]);
        EXPECT_EQ(in[1], out[1]);
        EXPECT_EQ(qx512m_close_auftr(1, static_cast<unsigned char>(h), 10), 0);
    }
    qx512m_close_shm(1, 2);
    EXPECT_EQ(shm_load(pair.block_of(static_cast<unsigned char>(ringing)).client_rings), ring_mark);
    EXPECT_EQ(qx512m_close_auftr(0, static_cast<unsigned char>(ringing), 10), 0);
}

INSTANTIATE_TEST_SUITE_P(Mixes, WakeMix,
                         ::testing::Values(wake_mix{"old_server_old_client", false, false},
                                           wake_mix{"old_server_new_client", false, true},
                                           wake_mix{"new_server_old_client", true, false},
                                           wake_mix{"new_server_new_client", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
