// qxcli RC info against a real qxtcp_server: every defined PLC's link with
// its state, its up and down times and its job counters from the segment;
// and the formatting of the line-quality counters and times on a made
// header, as the serial servers and a link that went down leave them.
#include <cstring>

#include "cli_info.h"
#include "qxcli_fixture.h"
#include "segment_layout.h"
#include "tcp_fixture.h"

namespace {

class QxcliInfo : public TcpTest {};

// The run covers both link states at once: link 0 goes up and carries one write and one fetch,
// while link 1 is defined but never comes up, so that info has to tell a defined link that is down
// from a CPU that has no link at all.
TEST_F(QxcliInfo, ShowsEveryDefinedLinkWithStateTimesAndJobs)
{
    // This emulator runs with the refuse fault, so the server knows PLC 1 from its rc-file but
    // link 1 stays down.
    plc_emulator down(dir, "plc1", "127.0.0.3", {"--fault", "refuse"});
    ASSERT_TRUE(down.start());
    start_link({}, false, "", plc_block(1, down, false));
    ASSERT_TRUE(server->wait_connected(0));
    const std::string rc = server->rc_file();
    ASSERT_EQ(qxcli({rc, "write", "DB", "8", "0", "0x0102"}).exit_status, 0);
    ASSERT_EQ(qxcli({rc, "fetch", "DB", "8", "0", "2"}).output, "01 02\n");
    // The output below must show exactly one fetch, so the test waits up to 5 s for the counter in
    // the segment instead of trusting that it is already raised when the fetch returns.
    ASSERT_TRUE(wait_until([&] { return shm_load(server->segment()->hdr.link_status[0].fetch_jobs) == 1; }, 5000));

    run_result r = qxcli({rc, "info", "--json"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("{\"cpu\":0,\"kind\":\"tcp\",\"state\":\"up\","), std::string::npos) << r.output;
    // The time is that of the test run, so only the leading "20" of the year can be compared.
    EXPECT_NE(r.output.find("\"time_up\":\"20"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"time_down\":null,\"write_jobs\":1,\"fetch_jobs\":1}"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("{\"cpu\":1,\"kind\":\"tcp\",\"state\":\"down\","), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("\"cpu\":2"), std::string::npos) << "only defined PLCs: " << r.output;
    EXPECT_NE(r.output.find("\"line\":{\"tot_send\":0,"), std::string::npos) << r.output;

    r = qxcli({rc, "info"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("server:  qxtcp_server\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nlink 0: tcp, up (states "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(", up at 20"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(", down at never, 1 writes, 1 fetches\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nlink 1: tcp, down (states "), std::string::npos) << r.output;
}

TEST(QxcliInfoFormat, LineCountersTimesAndOneConnectionLinks)
{
    // The header starts zeroed; kind 255 then marks every link as not defined, so that only links
    // given a kind below can appear in the text.
    shm_header h{};
    // Both lengths leave out the terminating zero: 14 is twelve characters of name and two
    // trailing blanks, 7 is the version text.
    std::memcpy(h.server_name, "qx512_server  ", 14);
    std::memcpy(h.server_version, "V 5.1.5", 7);
    h.max_links = 16;
    for (auto& l : h.link_status) l.link_kind = 255;
    h.link_status[3].link_kind = 2;  // S7: the write connection alone
    h.link_status[3].write_conn_state = 100;
    h.link_status[3].time_up = 1766102400;    // 2025-12-19T00:00:00Z
    h.link_status[3].time_down = 1766098800;  // an hour before
    h.link_status[5].link_kind = 1;
    h.link_status[5].write_conn_state = 100;
    h.link_status[5].fetch_conn_state = 50;
    h.link_status[7].link_kind = 9;  // scribbled: no link
    // The order is sent, failed, received, failed, first for the current totals and then for the
    // old ones; eight different values make a swapped pair show up.
    line_totals line{10, 1, 12, 2, 1000, 5, 998, 7};
    std::string text = format_info(&h, line, "V 5.1.5", cli_format::hex);
    EXPECT_NE(text.find("line:    sent 10 (1 failed), received 12 (2 failed); before: sent 1000 (5 failed), "
                        "received 998 (7 failed)\n"),
              std::string::npos)
        << text;
    // For kind 2 the write connection decides alone: states 100/0 count as up.
    EXPECT_NE(text.find("link 3: s7, up (states 100/0), up at 2025-12-19T00:00:00Z, down at "
                        "2025-12-18T23:00:00Z, 0 writes, 0 fetches\n"),
              std::string::npos)
        << text;
    // Kind 1 needs both connections: with the write side at 100 and the fetch side at 50 the link
    // is down.
    EXPECT_NE(text.find("link 5: rfc1006, down (states 100/50)"), std::string::npos) << text;
    EXPECT_EQ(text.find("link 7"), std::string::npos) << text;
    std::string json = format_info(&h, line, "V 5.1.5", cli_format::json);
    EXPECT_NE(json.find("\"line\":{\"tot_send\":10,\"tot_send_err\":1,\"tot_recv\":12,\"tot_recv_err\":2,"
                        "\"old_send\":1000,\"old_send_err\":5,\"old_recv\":998,\"old_recv_err\":7}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"cpu\":3,\"kind\":\"s7\",\"state\":\"up\",\"write_state\":100,\"fetch_state\":0,"
                        "\"time_up\":\"2025-12-19T00:00:00Z\",\"time_down\":\"2025-12-18T23:00:00Z\""),
              std::string::npos)
        << json;
}

}  // namespace
