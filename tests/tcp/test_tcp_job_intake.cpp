// Jobs whose server-owned fields a client wrote itself: a block that
// claims to be taken already (aktiv 1) gets the same checks and rights as
// any job, and is refused with the same code, before a telegram goes out.
#include <string>

#include "printed_name.h"
#include "result_codes.h"
#include "tcp_fixture.h"

namespace {

struct scribbled_case {
    const char* name;
    uint8_t command;
    uint16_t db;
    int32_t count;
    int code;
};

void PrintTo(const scribbled_case& c, std::ostream* os) { *os << c.name; }

class TcpJobIntake : public TcpTest, public ::testing::WithParamInterface<scribbled_case> {};

// Places the job as a client that writes the block by hand would, with
// aktiv as given, and waits (bounded) for its result.
int8_t run_by_hand(auftr_block& b, const scribbled_case& c, uint8_t aktiv)
{
    b.block_typ = 'D';
    b.db_nr = c.db;
    b.start = 0;
    b.count = c.count;
    b.rcpu = 0;
    b.km_byte = 255;
    b.km_bit = 15;
    shm_store(b.retval, 0);
    shm_store(b.aktiv, aktiv);
    shm_store(b.command, c.command);
    int8_t r = 0;
    wait_until([&] { return (r = shm_load(b.retval)) != 0; }, 15000);
    return r;
}

TEST_P(TcpJobIntake, ScribbledAktivGetsTheChecksOfAnyJob)
{
    const scribbled_case& c = GetParam();
    start_link({}, false, "RESTRICTED_ACCESS\nACCESS R DB 10\n");
    ASSERT_TRUE(server->wait_connected(0)) << server->process().output();
    const unsigned char h = open_handle();
    auftr_block& b = block_of(h);
    // First as the server takes it on a fresh connection, then as placed
    // by the client library (aktiv 0): both ways end alike.
    for (const uint8_t aktiv : {uint8_t{1}, uint8_t{0}}) {
        EXPECT_EQ(run_by_hand(b, c, aktiv), c.code) << "aktiv " << int{aktiv};
        EXPECT_EQ(shm_load(b.status), 128);
        EXPECT_EQ(shm_load(b.command), CMD_IDLE);
        EXPECT_EQ(shm_load(b.aktiv), 0);
    }
    EXPECT_EQ(plc->count("REQ"), 0) << plc->log();
    // The link still carries the jobs it may.
    std::vector<uint8_t> buf(4, 0);
    EXPECT_EQ(qxm_fetch(0, h, buf.data(), 'D', 10, 0, 2, no_km_byte, no_km_bit, 0, 10, nullptr, nullptr), 0);
    EXPECT_EQ(plc->count("REQ"), 1) << plc->log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TcpJobIntake,
    ::testing::Values(scribbled_case{"fetch_without_read_right", CMD_FETCH, 20, 2, RET_NO_READ_RIGHT},
                      scribbled_case{"priority_fetch_without_read_right", CMD_PRIO_FETCH, 20, 2, RET_NO_READ_RIGHT},
                      scribbled_case{"fetch_over_the_count_limit", CMD_FETCH, 10, 5000, RET_BAD_COUNT},
                      scribbled_case{"write_without_write_right", CMD_WRITE, 10, 2, RET_NO_WRITE_RIGHT},
                      scribbled_case{"clock_record_without_write_right", CMD_CLOCK_RECORD, 10, 10,
                                     RET_NO_WRITE_RIGHT}),
    printed_name());

}  // namespace
