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

INSTANTIATE_TEST_SUITE_P(Mixes, WakeMix,
                         ::testing::Values(wake_mix{"old_server_old_client", false, false},
                                           wake_mix{"old_server_new_client", false, true},
                                           wake_mix{"new_server_old_client", true, false},
                                           wake_mix{"new_server_new_client", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
