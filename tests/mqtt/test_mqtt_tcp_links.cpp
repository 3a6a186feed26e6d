// The link topics of a TCP server: qx_mqtt over a real qxtcp_server whose
// PLC is the fetch/write emulator on loopback.
#include <gtest/gtest.h>

#include "mqtt_fixture.h"
#include "tcp_fixture.h"

namespace {

// Follows one PLC link from up to down through a chain of real processes: the emulator holds DB
// 10, the TCP server connects to it, and the bridge publishes what the server delivers. Each stage
// starts after the one it needs, and the watcher is connected before the bridge runs.
auto is(const char* want)
{
    return [want](const std::string& p) { return p == want; };
}

TEST(MqttBridgeTcp, APlcLinkIsUpThenDownAndItsTagsGoBad)
{
    mosquitto_broker broker(broker_mode::open);
    ASSERT_TRUE(broker.start()) << broker.log();
    temp_dir dir;
    plc_emulator plc(dir, "plc", "127.0.0.1", {"--db", "10:64"});
    ASSERT_TRUE(plc.start());
    tcp_server server(dir, plc_block(0, plc, false));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.wait_connected(0));
    mqtt_watcher watch(broker, "qx/t1/#");
    ASSERT_TRUE(watch.connected());
    bridge_run bridge(broker, "GATEWAY_ID t1\nSERVER 0 " + server.rc_file() + "\n",
                      "name,cpu,address,interval\nw,0,DB10.DBW0,100\n");
    ASSERT_TRUE(bridge.start());
    EXPECT_NE(watch.wait_for("qx/t1/link/0", is("running")), "") << bridge.output();
    EXPECT_NE(watch.wait_for("qx/t1/link/0/cpu0", is("up")), "") << bridge.output();
    EXPECT_NE(watch.wait_for("qx/t1/w", [](const std::string& p) { return json_field(p, "quality") == "good"; }), "");
    // Only the PLC goes away while the server keeps running, so the cpu0 topic has to change
    // without a server stop.
    plc.stop();
    EXPECT_NE(watch.wait_for("qx/t1/link/0/cpu0", is("down")), "") << bridge.output();
    std::string bad = watch.wait_for("qx/t1/w", [](const std::string& p) { return json_field(p, "quality") == "bad"; });
    // Any code will do here; the test asks only that the bad value gives a reason.
    EXPECT_NE(json_field(bad, "code"), "") << bad;
    EXPECT_NE(json_field(bad, "text"), "");
    bridge.stop();
}

}  // namespace
