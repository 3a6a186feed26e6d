// qx_mqtt end to end: a real mosquitto, a real qxx_sim, the real bridge and
// a subscriber of our own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "mqtt_fixture.h"
#include "qx7_client.h"
#include "server_process.h"

namespace {

// In DB 10 speed takes bytes 0 and 1, temp 4 to 7, run bit 1 of byte 8 and count bytes 10 and 11.
// The byte lists in the tests depend on these offsets. Only count is not writable, and the two
// empty columns leave deadband and max_interval unset.
constexpr const char* plant_tags =
    "name,cpu,address,interval,deadband,max_interval,writable\n"
    "speed,0,DB10.DBW0:INT,50,,,yes\n"
    "temp,0,DB10.DBD4:REAL,50,,,yes\n"
    "run,0,DB10.DBX8.1,50,,,yes\n"
    "count,0,DB10.DBW10,50,,,no\n";

// The simulator with DB 10 of CPU 0; the test reads and writes its bytes
// through the client library as any other program would.
class sim_plc {
public:
    sim_plc()
    {
        rc_ = dir_.write("sim.rc", "SHMNAME RC\nSIMBLOCK\n GENDB CPU 0 DB 10 SIZE 64\nEND\n");
        make();
    }
    ~sim_plc() { detach(); }
    bool start() { return proc_->start(); }
    // Detaching first clears attached_, so the next write or fetch opens the memory of the server
    // running then and not that of the one ended here.
    int stop()
    {
        detach();
        return proc_->stop();
    }
    // A restart is stop, make, start: the new process object uses the same rc-file, so the bridge
    // finds the server under the same name.
    void make()
    {
        proc_ = std::make_unique<server_process>(qx_bin("qxx_sim"), std::vector<std::string>{rc_}, rc_,
                                                 dir_.file("sim.out"));
    }
    const std::string& rc() const { return rc_; }
    bool write(int start, std::vector<uint8_t> bytes)
    {
        // A completed write is reported as 2, whereas a completed fetch is reported as 1; any
        // other result counts as failure.
        return attach() && qx7m_write(0, handle_, bytes.data(), 'D', 10, start, static_cast<int>(bytes.size()), 0, 5) == 2;
    }
    std::vector<uint8_t> fetch(int start, int count)
    {
        std::vector<uint8_t> b(static_cast<size_t>(count));
        // A failed fetch gives an empty vector, which cannot equal the expected bytes, so a
        // comparison fails without a separate check.
        if (!attach() || qx7m_fetch(0, handle_, b.data(), 'D', 10, start, count, 0, 5) != 1) return {};
        return b;
    }

private:
    // Attaches on first use, so the object can be built before the server runs. A failure leaves
    // attached_ false and the next access tries again.
    bool attach()
    {
        if (attached_) return true;
        if (qx7m_open_shm(0, rc_.c_str(), 60) != 0) return false;
        int h = qx7m_open_task(0, 5);
        if (h < 0) return false;
        // The sign is tested on the int before narrowing, because an unsigned char could no longer
        // show a negative error code.
        handle_ = static_cast<unsigned char>(h);
        return attached_ = true;
    }
    void detach()
    {
        if (attached_) qx7m_close_shm(0, 2);
        attached_ = false;
    }
    temp_dir dir_;
    std::string rc_;
    std::unique_ptr<server_process> proc_;
    bool attached_ = false;
    unsigned char handle_ = 0;
};

auto good_value(const std::string& v)
{
    // The value is captured by copy, since the string made from a literal argument is gone by the
    // time the predicate runs.
    return [v](const std::string& p) { return json_field(p, "quality") == "good" && json_field(p, "value") == v; };
}

// Brings up broker, simulator, watcher and bridge in that order for each test. The members are
// destroyed in reverse order, so watcher and bridge go before the simulator and the broker they
// use. Derived fixtures change only the broker mode.
class MqttBridge : public ::testing::Test {
protected:
    explicit MqttBridge(broker_mode mode = broker_mode::open) : broker_(mode) {}
    void SetUp() override
    {
        ASSERT_TRUE(broker_.start()) << broker_.log();
        ASSERT_TRUE(sim_.start());
        bridge_ = std::make_unique<bridge_run>(broker_, "GATEWAY_ID t1\nSERVER 0 " + sim_.rc() + "\n", plant_tags);
        watch_ = std::make_unique<mqtt_watcher>(broker_, "qx/t1/#");
        // The watcher must be connected before the bridge starts, or it could miss the first
        // messages and see later ones only as retained copies.
        ASSERT_TRUE(watch_->connected()) << broker_.log();
        ASSERT_TRUE(bridge_->start());
    }
    // An orderly end after every test, with nothing the sanitizers would say.
    void TearDown() override
    {
        // The bridge is stopped before its output is searched, so that reports printed while it
        // ends are searched too.
        if (bridge_->pid() > 0) bridge_->stop();
        for (const char* bad : {"Sanitizer", "runtime error"})
            EXPECT_EQ(bridge_->output().find(bad), std::string::npos) << bridge_->output();
    }
    // The tag's result for one /set payload.
    std::string set(const std::string& tag, const std::string& payload)
    {
        // Counted before publishing, so that a quick answer is not taken for an old one. With two
        // results on record the predicate first accepts on its third call.
        size_t before = watch_->count("qx/t1/" + tag + "/result");
        EXPECT_TRUE(watch_->publish("qx/t1/" + tag + "/set", payload));
        size_t n = 0;
        return watch_->wait_for("qx/t1/" + tag + "/result", [&](const std::string&) { return ++n > before; });
    }
    mosquitto_broker broker_;
    sim_plc sim_;
    std::unique_ptr<bridge_run> bridge_;
    std::unique_ptr<mqtt_watcher> watch_;
};

TEST_F(MqttBridge, ValuesArriveWithTheirPayloads)
{
    // The bytes are big-endian: 0x0102 is 258, 0x40200000 is 2.5 as a REAL, and 0x02 sets bit 1 of
    // byte 8, which is run.
    ASSERT_TRUE(sim_.write(0, {0x01, 0x02, 0, 0, 0x40, 0x20, 0, 0, 0x02}));
    EXPECT_NE(watch_->wait_for("qx/t1/status", [](const std::string& p) { return p == "online"; }), "");
    std::string speed = watch_->wait_for("qx/t1/speed", good_value("258"));
    ASSERT_NE(speed, "") << bridge_->output();
    EXPECT_EQ(json_field(speed, "code"), "0");
    EXPECT_EQ(json_field(speed, "text"), "");
    std::string ts = json_field(speed, "ts");
    ASSERT_EQ(ts.size(), 24u) << ts;  // 2026-01-16T09:30:00.123Z
    EXPECT_EQ(ts[10], 'T');
    EXPECT_EQ(ts[19], '.');
    EXPECT_EQ(ts.back(), 'Z');
    EXPECT_NE(watch_->wait_for("qx/t1/temp", good_value("2.5")), "");
    EXPECT_NE(watch_->wait_for("qx/t1/run", good_value("true")), "");
    EXPECT_NE(watch_->wait_for("qx/t1/link/0", [](const std::string& p) { return p == "running"; }), "");
    // A late subscriber gets the current values from the broker at once.
    mqtt_watcher late(broker_, "qx/t1/speed");
    EXPECT_NE(late.wait_for("qx/t1/speed", good_value("258")), "");
    // The broker sets the retained flag only on a stored message handed to a new subscription, so
    // this shows the value was not just a fresh publication.
    EXPECT_TRUE(late.messages().at(0).retained);
}

TEST_F(MqttBridge, AWriteThroughSetChangesThePlc)
{
    ASSERT_NE(watch_->wait_for("qx/t1/speed", good_value("0")), "") << bridge_->output();
    // 0x41 sets bits 0 and 6 around the run bit. Writing run must turn it into 0x43; a write of
    // the whole byte would lose the neighbours.
    ASSERT_TRUE(sim_.write(8, {0x41}));
    EXPECT_EQ(json_field(set("speed", "1234"), "code"), "0");
    EXPECT_EQ(json_field(set("temp", "{\"value\": -2.5}"), "code"), "0");
    EXPECT_EQ(json_field(set("run", "true"), "code"), "0");
    // 1234 is 0x04D2 and -2.5 is 0xC0200000; bytes 2 and 3 belong to no tag and must stay 0.
    EXPECT_EQ(sim_.fetch(0, 9), (std::vector<uint8_t>{0x04, 0xD2, 0, 0, 0xC0, 0x20, 0, 0, 0x43}));
    EXPECT_NE(watch_->wait_for("qx/t1/speed", good_value("1234")), "");
}

struct refusal {
    const char* tag;
    std::string payload;
    const char* code;
};

TEST_F(MqttBridge, RefusedWritesWriteNothing)
{
    ASSERT_NE(watch_->wait_for("qx/t1/speed", good_value("0")), "") << bridge_->output();
    // No byte is 0 and no two are alike, so a stray write is unlikely to leave the block looking
    // the same. The twelve bytes also cover count.
    std::vector<uint8_t> before = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(sim_.write(0, before));
    // A tag that may not be written answers -71, a payload that cannot be used for its type -202.
    // An INT ends at 32767, so 40000 is out of range, and run takes no 3.
    const refusal cases[] = {
        {"count", "5", "-71"},                     // not writable
        {"speed", "{\"value\": ", "-202"},         // bad JSON
        {"speed", "\"fast\"", "-202"},             // wrong type
        {"run", "3", "-202"},
        {"speed", "40000", "-202"},                // out of range
        {"speed", std::string(1 << 20, '7'), "-202"},  // 1 MiB
    };
    for (const auto& c : cases) {
        std::string r = set(c.tag, c.payload);
        EXPECT_EQ(json_field(r, "code"), c.code) << c.tag << " " << c.payload.substr(0, 20) << ": " << r;
        EXPECT_NE(json_field(r, "text"), "");
    }
    EXPECT_EQ(sim_.fetch(0, 12), before);
    // A retained /set met on subscribing would be written again on every
    // reconnect: refused.
    bridge_->stop();
    // Sent while no bridge is subscribed, so the next one meets it as a retained message on
    // subscribing.
    EXPECT_TRUE(watch_->publish("qx/t1/speed/set", "99", 1, true));
    // The broker holds it once it has come back to our own subscription.
    ASSERT_NE(watch_->wait_for("qx/t1/speed/set", [](const std::string& p) { return p == "99"; }), "");
    // The same gateway id gives the same topics, so this bridge meets the stored /set, and its
    // result reaches the watcher already running.
    bridge_run other(broker_, "GATEWAY_ID t1\nCLIENT_ID other\nSERVER 0 " + sim_.rc() + "\n", plant_tags);
    ASSERT_TRUE(other.start());
    // Asking for -206 passes over the -202 results that the refused payloads left on this topic.
    std::string r = watch_->wait_for("qx/t1/speed/result", [](const std::string& p) { return json_field(p, "code") == "-206"; });
    EXPECT_NE(r, "") << other.output();
    watch_->publish("qx/t1/speed/set", "", 1, true);  // clears the retained message
    EXPECT_EQ(sim_.fetch(0, 12), before);
}

TEST_F(MqttBridge, CurrentValuesAfterTheBrokerCameBack)
{
    ASSERT_NE(watch_->wait_for("qx/t1/speed", good_value("0")), "") << bridge_->output();
    // Taken before the outage, so that values queued up while the broker is away would show as
    // growth in the check at the end.
    long rss_before = bridge_->rss_kib();
    broker_.kill_now();
    // Values change while the broker is away; only the last one counts.
    for (int i = 1; i <= 300; ++i) ASSERT_TRUE(sim_.write(0, {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}));
    ASSERT_TRUE(broker_.start()) << broker_.log();
    // A new watcher starts with an empty record, so whatever it finds was delivered after the
    // restart. The value 300 is the last one written, stored as 0x01 and 0x2C.
    mqtt_watcher again(broker_, "qx/t1/#");
    ASSERT_TRUE(again.connected());
    EXPECT_NE(again.wait_for("qx/t1/speed", good_value("300")), "") << bridge_->output();
    EXPECT_NE(again.wait_for("qx/t1/status", [](const std::string& p) { return p == "online"; }), "");
    EXPECT_NE(again.wait_for("qx/t1/link/0", [](const std::string& p) { return p == "running"; }), "");
    EXPECT_LT(bridge_->rss_kib() - rss_before, 2048) << "memory grew during the outage";
}

TEST_F(MqttBridge, ARestartedServerGoesBadThenGood)
{
    ASSERT_NE(watch_->wait_for("qx/t1/speed", good_value("0")), "") << bridge_->output();
    sim_.stop();
    // While the server is gone the tag carries no old value: quality is bad, the value is null and
    // the code tells why.
    std::string bad = watch_->wait_for("qx/t1/speed", [](const std::string& p) { return json_field(p, "quality") == "bad"; });
    EXPECT_EQ(json_field(bad, "code"), "-100") << bad;
    EXPECT_EQ(json_field(bad, "value"), "null");
    EXPECT_NE(watch_->wait_for("qx/t1/link/0", [](const std::string& p) { return p == "stopped"; }), "");
    // Counted once the link is reported as stopped, then again after the recovery. Equal counts
    // show that neither the wait nor the reconnection published bad a second time.
    size_t bad_count = 0;
    for (const auto& m : watch_->messages()) bad_count += m.topic == "qx/t1/speed" && json_field(m.payload, "quality") == "bad";
    sim_.make();
    ASSERT_TRUE(sim_.start());
    // The value 77 differs from the 0 seen at the start; waiting for 0 could be met by that
    // earlier message.
    ASSERT_TRUE(sim_.write(0, {0, 77}));
    EXPECT_NE(watch_->wait_for("qx/t1/speed", good_value("77")), "") << bridge_->output();
    size_t bad_after = 0;
    for (const auto& m : watch_->messages()) bad_after += m.topic == "qx/t1/speed" && json_field(m.payload, "quality") == "bad";
    EXPECT_EQ(bad_after, bad_count) << "bad is published once";
}

TEST_F(MqttBridge, AKilledBridgeLeavesItsLastWill)
{
    ASSERT_NE(watch_->wait_for("qx/t1/status", [](const std::string& p) { return p == "online"; }), "");
    // SIGKILL leaves the bridge no chance to publish anything, so "offline" can only be the will
    // the broker holds for it.
    bridge_->stop(SIGKILL);
    EXPECT_NE(watch_->wait_for("qx/t1/status", [](const std::string& p) { return p == "offline"; }), "");
    // A subscriber that comes after the death must learn of it too, which works only if the will
    // is retained.
    mqtt_watcher late(broker_, "qx/t1/status");
    EXPECT_NE(late.wait_for("qx/t1/status", [](const std::string& p) { return p == "offline"; }), "");
}

class MqttBridgePassword : public MqttBridge {
protected:
    MqttBridgePassword() : MqttBridge(broker_mode::password) {}
};

TEST_F(MqttBridgePassword, LogsInWithThePasswordFileAndNeverShowsIt)
{
    EXPECT_NE(watch_->wait_for("qx/t1/speed", good_value("0")), "") << bridge_->output() << broker_.log();
    // Stopped first, so that the lines written at the end are searched as well.
    bridge_->stop();
    EXPECT_EQ(bridge_->output().find(mosquitto_broker::password), std::string::npos);
    // The check run reports on the same rc-file, so its output is a second place where the
    // password could appear.
    run_result v = run_program(qx_bin("qx_mqtt"), {"-v", bridge_->rc()});
    EXPECT_EQ(v.exit_status, 0) << v.output;
    EXPECT_EQ(v.output.find(mosquitto_broker::password), std::string::npos);
}

class MqttBridgeTls : public MqttBridge {
protected:
    MqttBridgeTls() : MqttBridge(broker_mode::tls) {}
};

TEST_F(MqttBridgeTls, PublishesOverTls)
{
    EXPECT_NE(watch_->wait_for("qx/t1/speed", good_value("0")), "") << bridge_->output() << broker_.log();
    // The answer has to come back as well, so both directions are tried over the encrypted
    // connection.
    EXPECT_EQ(json_field(set("speed", "5"), "code"), "0");
}

TEST(MqttBridgeStart, ABrokerThatComesOnlyLaterIsUsed)
{
    mosquitto_broker broker(broker_mode::open);
    // The port is fixed before anything listens on it, so the bridge's rc-file can name a broker
    // that does not run yet.
    broker.choose_port();
    sim_plc sim;
    ASSERT_TRUE(sim.start());
    bridge_run bridge(broker, "GATEWAY_ID t1\nSERVER 0 " + sim.rc() + "\n", plant_tags);
    ASSERT_TRUE(bridge.start());
    // Waiting for this output makes sure the bridge is up while there is still no broker; starting
    // the broker sooner would test an ordinary start.
    ASSERT_TRUE(wait_until([&] { return bridge.output().find("tags in") != std::string::npos; }, 15000))
        << bridge.output();
    ASSERT_TRUE(broker.start()) << broker.log();
    mqtt_watcher watch(broker, "qx/t1/#");
    EXPECT_NE(watch.wait_for("qx/t1/speed", good_value("0")), "") << bridge.output();
    bridge.stop();
}

TEST(MqttBridgeCheck, MinusVChecksTheFilesAndStops)
{
    temp_dir d;
    std::string tags = d.write("t.tags", "name,cpu,address,writable\na,0,DB1.DBW0,yes\nb,0,DB1.DBX0.9,no\n");
    // The server's rc-file does not exist and the check still ends with 0, so -v does not need a
    // reachable server.
    std::string good = d.write("good.rc", "SERVER 0 /nonexistent.rc\nTAGS 0 " + d.file("good.tags") + "\n");
    d.write("good.tags", "name,cpu,address\na,0,DB1.DBW0\n");
    run_result r = run_program(qx_bin("qx_mqtt"), {"-v", good});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("tags               1 (0 writable) in 1 groups of one server and interval"),
              std::string::npos)
        << r.output;
    std::string bad = d.write("bad.rc", "QOS 1\nQOS 7\nSERVER 0 x.rc\nPASSWORD_FILE " + d.file("none") +
                                            "\nTAGS 0 " + tags + "\n");
    r = run_program(qx_bin("qx_mqtt"), {"-v", bad});
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find("  ERROR line    2: QOS 7"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("PASSWORD_FILE " + d.file("none") + ": cannot be read"), std::string::npos);
    EXPECT_NE(r.output.find(tags + ":3: "), std::string::npos) << r.output;
    // A call without an rc-file ends with 2, apart from the 1 for files with errors.
    EXPECT_EQ(run_program(qx_bin("qx_mqtt"), {}).exit_status, 2);
}

}  // namespace
