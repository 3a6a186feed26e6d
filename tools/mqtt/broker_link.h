// The broker side: one libmosquitto client whose network runs in
// libmosquitto's own thread (loop_start), so neither side ever waits for the
// other. What that thread shares with the polling thread sits behind one
// mutex: the connection state, a generation counter that moves on every
// successful connect, the count of publications not yet through, and a
// bounded inbox of /set messages.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "bridge_config.h"

struct mosquitto;
struct mosquitto_message;

struct inbound_message {
    int mid = 0;
    std::string topic;
    std::string payload;     // cut after max_payload + 1 bytes
    size_t full_length = 0;  // the payload's real length
    bool retained = false;
};

class broker_link {
public:
    // Publications waiting for the network beyond this are refused, so an
    // overwhelmed broker cannot make the bridge's memory grow.
    static constexpr int max_backlog = 20000;
    static constexpr size_t max_inbox = 1024;

    broker_link(const bridge_config& cfg, std::string password);
    ~broker_link();
    broker_link(const broker_link&) = delete;
    broker_link& operator=(const broker_link&) = delete;

    // Sets up will, credentials and TLS and starts connecting in the
    // network thread; false (with the reason) when the setup fails.
    bool start(const std::vector<std::string>& subscriptions, std::string& error);
    // "offline" retained, then an orderly disconnect (bounded wait).
    void stop();

    bool connected();
    uint64_t generation();
    // Queues one publication; false when not connected or the backlog is full.
    bool publish(const std::string& topic, const std::string& payload, bool retain);
    // Waits at most timeout_ms for an inbound message; returns all waiting.
    std::vector<inbound_message> take_messages(int timeout_ms);
    // Messages dropped since start because the inbox was full.
    uint64_t dropped();

private:
    static void on_connect(mosquitto*, void* self, int rc);
    static void on_disconnect(mosquitto*, void* self, int rc);
    static void on_publish(mosquitto*, void* self, int mid);
    static void on_message(mosquitto*, void* self, const mosquitto_message* m);

    const bridge_config& cfg_;
    std::string password_;
    std::vector<std::string> subscriptions_;
    mosquitto* mosq_ = nullptr;
    bool loop_running_ = false;

    std::mutex m_;
    std::condition_variable cv_;
    bool connected_ = false;
    uint64_t generation_ = 0;
    int backlog_ = 0;
    uint64_t dropped_ = 0;
    std::deque<inbound_message> inbox_;
};
