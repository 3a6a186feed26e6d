// Every state change the TCP server's connections make, checked against
// the transitions the connection machine allows. The server's link layer
// runs in this process against our PLC emulators (port 102 of a private
// network namespace for the ISO kinds); a watcher on the state setter
// records each change, jobs, life telegrams, a lost PLC and its return
// included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "netns.h"
#include "s7_plc_process.h"
#include "server_process.h"
#include "tcp_conn_states.h"
#include "tcp_connection.h"
#include "tcp_fixture.h"
#include "tcp_jobs.h"
#include "tcp_link_kind.h"
#include "tcp_pass_wait.h"
#include "temp_dir.h"
#include "text_util.h"

namespace {

using edge = std::pair<int32_t, int32_t>;

// What the connection machine allows, for the kinds whose connect ends in
// connected_state and (ISO kinds) whose confirm leads to after_cc.
std::set<edge> allowed_edges(link_kind_code kind)
{
    std::set<edge> e = {
        {ST_NO_SOCKET, ST_RECONNECT},  // the start-up's connect
        {ST_NO_SOCKET, ST_NONBLOCK},     {ST_NO_SOCKET, ST_CLOSE},
        {ST_RECONNECT, ST_NONBLOCK},     {ST_RECONNECT, ST_CLOSE},
        {ST_NONBLOCK, ST_CONNECTING},    {ST_NONBLOCK, ST_CLOSE},
        {ST_CONNECTING, ST_CONNECT_PAUSE}, {ST_CONNECTING, ST_CLOSE_PAUSE},
        {ST_CONNECT_PAUSE, ST_CONNECTING},
        {ST_CLOSE, ST_RECONNECT},
        {ST_NO_SOCKET, ST_CLOSE_PAUSE}, {ST_RECONNECT, ST_CLOSE_PAUSE},  // a name that does not resolve
        {ST_CLOSE_PAUSE, ST_PAUSING},    {ST_PAUSING, ST_RECONNECT},
        {ST_IDLE, ST_RECONNECT},  // the partner asked and the idle time ran out
        {ST_IDLE, ST_CLOSE},      // the peer closed an idle connection
    };
    const auto add = [&](std::initializer_list<edge> more) { e.insert(more); };
    // A broken pipe ends any send in ST_CLOSE.
    const auto sends = [&](std::initializer_list<int32_t> states) {
        for (int32_t s : states) e.insert({s, ST_CLOSE});
    };
    const auto iso_connect = [&](int32_t after_cc) {
        add({{ST_CONNECTING, ST_TCP_CONNECTED},
             {ST_TCP_CONNECTED, ST_CR_BUILD},
             {ST_CR_BUILD, ST_CR_SEND},
             {ST_CR_BUILD, ST_CLOSE_PAUSE},
             {ST_CR_SEND, ST_CC_RECV},
             {ST_CC_RECV, ST_CLOSE_PAUSE},
             {ST_CC_RECV, after_cc}});
        sends({ST_CR_SEND});
    };
    const auto fetch_write_common = [&] {
        add({{ST_IDLE, ST_LIFE_SEND}, {ST_LIFE_SEND, ST_IDLE}, {ST_RECV_ACK, ST_IDLE}, {ST_DISCARD, ST_CLOSE}});
        sends({ST_LIFE_SEND});
    };
    switch (kind) {
    case LINK_TCP_NATIVE:
        fetch_write_common();
        add({{ST_CONNECTING, ST_IDLE},
             {ST_IDLE, ST_SENDING},
             {ST_SENDING, ST_RECV_ACK},
             {ST_RECV_ACK, ST_RECV_DATA},
             {ST_RECV_ACK, ST_DISCARD},
             {ST_RECV_ACK, ST_CLOSE},
             {ST_RECV_DATA, ST_IDLE},
             {ST_RECV_DATA, ST_DISCARD}});
        sends({ST_SENDING});
        break;
    case LINK_RFC1006:
        iso_connect(ST_IDLE);
        fetch_write_common();
        // The fetch: request, acknowledgement, then its data in DTs.
        add({{ST_IDLE, ST_SENDING},
             {ST_SENDING, ST_RECV_ACK},
             {ST_RECV_ACK, ST_DISCARD},
             {ST_RECV_ACK, ST_RECV_FIRST_DT},
             {ST_RECV_ACK, ST_RECV_DT_PREFIX},
             {ST_RECV_FIRST_DT, ST_RECV_DT_PREFIX},
             {ST_RECV_FIRST_DT, ST_IDLE},
             {ST_RECV_FIRST_DT, ST_DISCARD},
             {ST_RECV_DT_PREFIX, ST_RECV_DT_DATA},
             {ST_RECV_DT_PREFIX, ST_IDLE},
             {ST_RECV_DT_PREFIX, ST_DISCARD},
             {ST_RECV_DT_DATA, ST_RECV_DT_PREFIX},
             {ST_RECV_DT_DATA, ST_IDLE},
             {ST_RECV_DT_DATA, ST_DISCARD}});
        // The write: its DTs, then the acknowledgement.
        add({{ST_IDLE, ST_SENDING_TPDUS}, {ST_SENDING_TPDUS, ST_RECV_ACK}, {ST_RECV_ACK, ST_CLOSE}});
        sends({ST_SENDING, ST_SENDING_TPDUS});
        break;
    case LINK_S7COM:
        iso_connect(ST_S7_SETUP_BUILD);
        add({{ST_S7_SETUP_BUILD, ST_S7_SETUP_SEND},
             {ST_S7_SETUP_SEND, ST_S7_SETUP_RECV},
             {ST_S7_SETUP_RECV, ST_IDLE},
             {ST_S7_SETUP_RECV, ST_CLOSE_PAUSE},
             {ST_IDLE, ST_SENDING_TPDUS},
             {ST_SENDING_TPDUS, ST_RECV_ACK},
             {ST_RECV_ACK, ST_S7_NEXT},
             {ST_RECV_ACK, ST_IDLE},
             {ST_RECV_ACK, ST_DISCARD},
             {ST_RECV_ACK, ST_CLOSE_PAUSE},
             {ST_S7_NEXT, ST_SENDING_TPDUS},
             {ST_S7_NEXT, ST_IDLE},
             {ST_DISCARD, ST_CLOSE}});
        sends({ST_S7_SETUP_SEND, ST_SENDING_TPDUS});
        break;
    default: break;
    }
    return e;
}

// The watcher runs in the broken-pipe handler too: a fixed array and an
// atomic index only.
struct change {
    const void* state;
    int32_t from, to;
};
constexpr int max_changes = 1 << 16;
change changes[max_changes];
std::atomic<int> change_count{0};

void record(const void* state, int32_t from, int32_t to)
{
    if (from == to) return;
    const int i = change_count.fetch_add(1, std::memory_order_relaxed);
    if (i < max_changes) changes[i] = change{state, from, to};
}

std::string edge_text(const edge& e)
{
    return std::string(conn_state_name(e.first)) + " (" + std::to_string(e.first) + ") -> " +
           conn_state_name(e.second) + " (" + std::to_string(e.second) + ")";
}

struct scenario {
    const char* name;
    link_kind_code kind;
    // Transitions the run must show, so that it went where it was meant to.
    std::vector<edge> must_see;
};

std::string scenario_name(const ::testing::TestParamInfo<scenario>& info) { return info.param.name; }
void PrintTo(const scenario& s, std::ostream* os) { *os << s.name; }

class TcpStateTransitions : public ::testing::TestWithParam<scenario> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_NETNS();
        tcp_install_sigpipe();
        ipag_reset_all();
        change_count = 0;
        conn_state_watch = record;
    }

    void TearDown() override
    {
        conn_state_watch = nullptr;
        tcp_links_close();
        ipag_reset_all();
    }

    const link_kind& kind() const { return link_kind_for(GetParam().kind); }
    ipag_plc& plc() { return ipag_table[0]; }

    bool start_peer()
    {
        if (GetParam().kind == LINK_TCP_NATIVE) {
            ++native_runs;
            native = std::make_unique<plc_emulator>(dir, "plc" + std::to_string(native_runs), "127.0.0.1");
            return native->start();
        }
        // A small TPDU size splits the messages into several DTs.
        iso = std::make_unique<s7_plc_process>(std::vector<std::string>{"--db", "10:8000", "--tpdu", "256"},
                                               "127.0.0.1", 102);
        return iso->start();
    }

    void stop_peer()
    {
        native.reset();
        iso.reset();
    }

    void define_plc()
    {
        ipag_plc& p = plc();
        p.defined = 1;
        ipag_definitions = 1;
        copy_bounded(p.plc_name, "127.0.0.1", sizeof p.plc_name);
        p.link_type = GetParam().kind;
        p.simatic_type = native ? 0 : 1;
        p.remote_port = kind().fixed_port ? kind().fixed_port : native->port();
        copy_bounded(p.tsaps.local_tsap_write, "QXTCP0WR", sizeof p.tsaps.local_tsap_write);
        copy_bounded(p.tsaps.local_tsap_fetch, "QXTCP0FE", sizeof p.tsaps.local_tsap_fetch);
        copy_bounded(p.tsaps.remote_tsap_write, "TCPWRITE", sizeof p.tsaps.remote_tsap_write);
        copy_bounded(p.tsaps.remote_tsap_fetch, "TCPFETCH", sizeof p.tsaps.remote_tsap_fetch);
        p.tsaps.local_s7_tsap[0] = 0x01;
        p.tsaps.remote_s7_tsap[0] = 0x03;
        p.tsaps.remote_s7_tsap[1] = 0x02;
        ASSERT_EQ(ipag_link_init(0), 0);
        // Retries after a lost PLC come soon, so that its return is met quickly.
        for (ip_conn* c : {&p.ipwrite, &p.ipfetch}) c->retry_pause_ms = 50;
    }

    void pass()
    {
        ipag_service(0);
        tcp_pass_wait(1000);
    }

    // Passes until cond holds; false when it did not within the time.
    template <typename F>
    bool pump_until(F cond, int timeout_ms = 20000)
    {
        tick_timer t;
        timer_set(&t, timeout_ms);
        for (int i = 0; i < 1000000 && !cond(); ++i) {
            if (timer_read(&t) < 1) return false;
            pass();
        }
        return cond();
    }

    bool connected()
    {
        return pump_until([&] { return plc_link_up(plc()); });
    }

    // A job handed over and run to its end: its answer (0 when it never ended).
    template <typename Hand>
    int run_job(Hand hand)
    {
        int answer = hand(true);
        pump_until([&] { return answer != 0 || (answer = hand(false)) != 0; });
        return answer;
    }

    int fetch(int32_t count)
    {
        return run_job([&](bool start) { return conn_fetch(plc(), start, 10, 0, count, buffer.data()); });
    }

    int write(int32_t count)
    {
        return run_job([&](bool start) { return conn_write(plc(), start, 10, 0, count, buffer.data()); });
    }

    int set_clock()
    {
        return run_job([&](bool start) { return conn_set_clock(plc(), start, 10, 0, buffer.data()); });
    }

    bool seen(const edge& e) const
    {
        const int n = std::min(change_count.load(), max_changes);
        for (int i = 0; i < n; ++i)
            if (changes[i].from == e.first && changes[i].to == e.second) return true;
        return false;
    }

    temp_dir dir;
    std::unique_ptr<plc_emulator> native;
    std::unique_ptr<s7_plc_process> iso;
    int native_runs = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(4096, 0x5A);
};

TEST_P(TcpStateTransitions, EveryChangeIsAnAllowedTransition)
{
    ASSERT_TRUE(start_peer());
    define_plc();
    if (kind().sides == 1) {
        ipag_connect(0, 3, true);
    } else {
        ipag_connect(0, 1, true);
        ipag_connect(0, 2, true);
    }
    ASSERT_TRUE(connected());

    // Jobs of several messages each, as far as the kind's limits allow.
    EXPECT_GT(fetch(3000), 0);
    EXPECT_GT(write(3000), 0);
    EXPECT_GT(set_clock(), 0);

    if (kind().write_life) {
        for (ip_conn* c : {&plc().ipwrite, &plc().ipfetch}) c->life_delay = 1001;
        EXPECT_TRUE(pump_until([&] { return seen({ST_LIFE_SEND, ST_IDLE}); }));
        for (ip_conn* c : {&plc().ipwrite, &plc().ipfetch}) c->life_delay = 0;
    }

    // The PLC goes away: the job in hand fails (within a shortened time-out:
    // the end of the stream only pauses a receive), and the connections try again.
    for (ip_conn* c : {&plc().ipwrite, &plc().ipfetch}) c->send_timeout_ms = 500;
    stop_peer();
    EXPECT_LT(fetch(200), 0);
    EXPECT_TRUE(pump_until([&] { return seen({ST_PAUSING, ST_RECONNECT}) || seen({ST_CONNECTING, ST_CLOSE_PAUSE}); }));

    // It comes back (a native PLC on new ports): the link comes up and serves again.
    ASSERT_TRUE(start_peer());
    if (native) {
        plc().ipwrite.remote_port = native->port();
        plc().ipfetch.remote_port = native->port() + 1;
    }
    ASSERT_TRUE(connected());
    EXPECT_GT(fetch(200), 0);
    conn_state_watch = nullptr;

    ASSERT_LT(change_count.load(), max_changes) << "more changes than the record holds";
    const std::set<edge> allowed = allowed_edges(GetParam().kind);
    std::map<edge, int> wrong;
    const int n = change_count.load();
    for (int i = 0; i < n; ++i) {
        const change& c = changes[i];
        // A link of one connection only mirrors its state into the fetch record.
        if (kind().sides == 1 && c.state == &plc().ipfetch.stat) continue;
        EXPECT_TRUE(c.state == &plc().ipwrite.stat || c.state == &plc().ipfetch.stat);
        // Every state a connection takes has its row: a name and a socket interest.
        EXPECT_NE(conn_state_row(c.to), nullptr) << "state without a row: " << c.to;
        if (!allowed.count({c.from, c.to})) ++wrong[{c.from, c.to}];
    }
    std::ostringstream text;
    for (const auto& [e, count] : wrong) text << "  " << edge_text(e) << " x" << count << "\n";
    EXPECT_TRUE(wrong.empty()) << "transitions outside the table:\n" << text.str();
    for (const edge& e : GetParam().must_see) EXPECT_TRUE(seen(e)) << "never seen: " << edge_text(e);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TcpStateTransitions,
    ::testing::Values(
        scenario{"tcp_native",
                 LINK_TCP_NATIVE,
                 {{ST_CONNECTING, ST_IDLE},
                  {ST_IDLE, ST_SENDING},
                  {ST_SENDING, ST_RECV_ACK},
                  {ST_RECV_ACK, ST_RECV_DATA},
                  {ST_RECV_DATA, ST_IDLE},
                  {ST_RECV_ACK, ST_IDLE},
                  {ST_IDLE, ST_LIFE_SEND}}},
        scenario{"rfc1006",
                 LINK_RFC1006,
                 {{ST_CONNECTING, ST_TCP_CONNECTED},
                  {ST_TCP_CONNECTED, ST_CR_BUILD},
                  {ST_CR_BUILD, ST_CR_SEND},
                  {ST_CR_SEND, ST_CC_RECV},
                  {ST_CC_RECV, ST_IDLE},
                  {ST_IDLE, ST_SENDING},
                  {ST_IDLE, ST_SENDING_TPDUS},
                  {ST_SENDING_TPDUS, ST_RECV_ACK},
                  {ST_RECV_ACK, ST_IDLE},
                  {ST_IDLE, ST_LIFE_SEND}}},
        scenario{"s7_communication",
                 LINK_S7COM,
                 {{ST_CC_RECV, ST_S7_SETUP_BUILD},
                  {ST_S7_SETUP_BUILD, ST_S7_SETUP_SEND},
                  {ST_S7_SETUP_SEND, ST_S7_SETUP_RECV},
                  {ST_S7_SETUP_RECV, ST_IDLE},
                  {ST_IDLE, ST_SENDING_TPDUS},
                  {ST_SENDING_TPDUS, ST_RECV_ACK},
                  {ST_RECV_ACK, ST_S7_NEXT},
                  {ST_S7_NEXT, ST_SENDING_TPDUS},
                  {ST_RECV_ACK, ST_IDLE}}}),
    scenario_name);

}  // namespace
