// A real mosquitto on a free loopback port with a config file of its own
// (anonymous, with a password file, or TLS from a CA made here with
// openssl), a subscriber that records every message, and the bridge as a
// real process.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "temp_dir.h"

struct mosquitto;

enum class broker_mode { open, password, tls };

class mosquitto_broker {
public:
    explicit mosquitto_broker(broker_mode mode);
    ~mosquitto_broker();
    // Starts on a free port (a new one when it was taken meanwhile); a
    // restart after kill() takes the same port again.
    bool start();
    // Only takes a free port, for a broker that is to start later.
    void choose_port();
    void kill_now();  // SIGKILL: no goodbye to anyone
    int port() const { return port_; }
    broker_mode mode() const { return mode_; }
    const std::string& ca_file() const { return ca_; }
    std::string password_file_for_bridge() const { return dir_.file("bridge.pass"); }
    std::string log() const;
    static constexpr const char* user = "bridge";
    static constexpr const char* password = "s3cret-Pw_42";

private:
    bool make_tls_files();
    bool launch_and_wait();

    broker_mode mode_;
    temp_dir dir_;
    std::string ca_;
    int port_ = 0;
    pid_t pid_ = -1;
};

struct mqtt_message {
    std::string topic;
    std::string payload;
    bool retained;
};

// A libmosquitto client of its own that subscribes to prefix/# and keeps
// every message it gets.
class mqtt_watcher {
public:
    mqtt_watcher(const mosquitto_broker& broker, const std::string& topic_filter);
    ~mqtt_watcher();
    bool connected(int timeout_ms = 10000);
    // Waits (bounded) until a message on topic satisfies pred; its payload, or "" on time-out.
    std::string wait_for(const std::string& topic, const std::function<bool(const std::string&)>& pred,
                         int timeout_ms = 15000);
    std::vector<mqtt_message> messages();
    size_t count(const std::string& topic);
    bool publish(const std::string& topic, const std::string& payload, int qos = 1, bool retain = false);

private:
    static void on_connect(mosquitto*, void*, int);
    static void on_message(mosquitto*, void*, const struct mosquitto_message*);
    mosquitto* mosq_ = nullptr;
    std::string filter_;
    std::mutex m_;
    std::condition_variable cv_;
    bool connected_ = false;
    std::vector<mqtt_message> got_;
};

// qx_mqtt on an rc-file made from the broker and the lines given.
class bridge_run {
public:
    bridge_run(const mosquitto_broker& broker, const std::string& extra_rc, const std::string& tags_csv);
    ~bridge_run();
    bool start();
    void stop(int sig = SIGINT);
    pid_t pid() const { return pid_; }
    std::string output() const;
    const std::string& rc() const { return rc_; }
    long rss_kib() const;

private:
    temp_dir dir_;
    std::string rc_;
    pid_t pid_ = -1;
};

std::string qx_bin(const char* name);
// The JSON field "name" of a flat payload as text ("" when absent).
std::string json_field(const std::string& payload, const std::string& name);
