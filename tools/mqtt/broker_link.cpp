/*
 * Keeps one MQTT client connected and carries messages both ways between the caller's thread and
 * libmosquitto's network thread. start() sets every option before that thread runs; afterwards the
 * static callbacks, which get the object back through their self pointer, update the connection
 * state, the backlog count and the inbox under m_. publish() counts a message in and on_publish
 * counts it out, while on_message fills the inbox that take_messages() empties. One condition
 * variable serves all the waits, so each wait tests its own condition.
 */
#include "broker_link.h"

#include <mosquitto.h>

#include <chrono>
#include <cstring>

#include "bridge_log.h"

namespace {
// mosquitto_lib_init is global to the process and must run before other library calls, so several
// links share this flag.
std::once_flag library_once;
}

// Only a reference to cfg is kept, and the callbacks read it too, so the configuration must
// outlive this object.
broker_link::broker_link(const bridge_config& cfg, std::string password)
    : cfg_(cfg), password_(std::move(password))
{
}

// Without a stop() before it, the thread is ended by force (true). It has to be gone before the
// client is destroyed, since its callbacks use both the client and this object.
broker_link::~broker_link()
{
    if (loop_running_) mosquitto_loop_stop(mosq_, true);
    if (mosq_) mosquitto_destroy(mosq_);
}

bool broker_link::start(const std::vector<std::string>& subscriptions, std::string& error)
{
    std::call_once(library_once, [] { mosquitto_lib_init(); });
    subscriptions_ = subscriptions;
    // A session of its own kept by the broker, so that QoS 1 writes sent
    // while the link was down still arrive.
    mosq_ = mosquitto_new(cfg_.client_id.c_str(), false, this);
    if (!mosq_) {
        error = "cannot create the MQTT client";
        return false;
    }
    mosquitto_connect_callback_set(mosq_, on_connect);
    mosquitto_disconnect_callback_set(mosq_, on_disconnect);
    mosquitto_publish_callback_set(mosq_, on_publish);
    mosquitto_message_callback_set(mosq_, on_message);
    // More in flight costs libmosquitto a longer search per acknowledgement.
    mosquitto_max_inflight_messages_set(mosq_, 100);
    std::string status = cfg_.prefix + "/status";
    // The broker publishes this will by itself when the connection dies without an orderly
    // disconnect. It is part of the connect request, so it must be set before connecting; 7 is the
    // length of "offline" without its NUL.
    int rc = mosquitto_will_set(mosq_, status.c_str(), 7, "offline", cfg_.qos, true);
    if (rc == MOSQ_ERR_SUCCESS && !cfg_.user.empty())
        rc = mosquitto_username_pw_set(mosq_, cfg_.user.c_str(), password_.c_str());
    if (rc == MOSQ_ERR_SUCCESS && !cfg_.tls_ca.empty())
        rc = mosquitto_tls_set(mosq_, cfg_.tls_ca.c_str(), nullptr,
                               cfg_.tls_cert.empty() ? nullptr : cfg_.tls_cert.c_str(),
                               cfg_.tls_key.empty() ? nullptr : cfg_.tls_key.c_str(), nullptr);
    // Retries start 1 s apart and the delay grows exponentially up to reconnect_max_s.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_reconnect_delay_set(mosq_, 1, static_cast<unsigned>(cfg_.reconnect_max_s), true);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = mosquitto_strerror(rc);
        return false;
    }
    // The network thread first: it retries a connect that fails now (a
    // broker that is down is no error), which it does not when the first
    // try came before it.
    rc = mosquitto_loop_start(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = mosquitto_strerror(rc);
        return false;
    }
    loop_running_ = true;
    rc = mosquitto_connect_async(mosq_, cfg_.host.c_str(), cfg_.port, cfg_.keepalive_s);
    if (rc != MOSQ_ERR_SUCCESS)
        bridge_log("broker %s:%d not reached (%s), retrying", cfg_.host.c_str(), cfg_.port,
                   rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
    return true;
}

void broker_link::stop()
{
    if (!mosq_ || !loop_running_) return;
    if (connected()) {
        std::string status = cfg_.prefix + "/status";
        {
            std::lock_guard<std::mutex> lock(m_);
            // Counted by hand because this message goes round publish(), yet on_publish takes one
            // off for it all the same.
            ++backlog_;
        }
        mosquitto_publish(mosq_, nullptr, status.c_str(), 7, "offline", cfg_.qos, true);
        // Up to 2 s for what is queued (the "offline" last) to get through.
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(2), [this] { return backlog_ <= 0 || !connected_; });
    }
    // The disconnect must come first: an unforced loop stop joins the network thread, which ends
    // only once a disconnect was asked for.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    loop_running_ = false;
}

bool broker_link::connected()
{
    std::lock_guard<std::mutex> lock(m_);
    return connected_;
}

uint64_t broker_link::generation()
{
    std::lock_guard<std::mutex> lock(m_);
    return generation_;
}

uint64_t broker_link::dropped()
{
    std::lock_guard<std::mutex> lock(m_);
    return dropped_;
}

// The message is counted before it is handed over, because on_publish can run in the network
// thread before mosquitto_publish returns. Counted afterwards, from a backlog of 0, the
// confirmation would find nothing to take off and the count would stay at 1.
bool broker_link::publish(const std::string& topic, const std::string& payload, bool retain)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!connected_ || backlog_ >= max_backlog) return false;
        ++backlog_;
    }
    int rc = mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                               payload.data(), cfg_.qos, retain);
    // A message the library did not accept gets no on_publish, so its count is taken back here.
    if (rc != MOSQ_ERR_SUCCESS) {
        std::lock_guard<std::mutex> lock(m_);
        --backlog_;
        return false;
    }
    return true;
}

std::vector<inbound_message> broker_link::take_messages(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(m_);
    // Connects, disconnects and an emptied backlog signal the same variable; the condition keeps
    // them from ending the wait early. A timeout of 0 or less only collects what is there.
    if (inbox_.empty() && timeout_ms > 0)
        cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !inbox_.empty(); });
    std::vector<inbound_message> out(std::make_move_iterator(inbox_.begin()),
                                     std::make_move_iterator(inbox_.end()));
    inbox_.clear();
    return out;
}

void broker_link::on_connect(mosquitto* mosq, void* self, int rc)
{
    auto* me = static_cast<broker_link*>(self);
    if (rc != 0) {
        bridge_log("broker refused the connection: %s", mosquitto_connack_string(rc));
        return;
    }
    // Subscribed again on every connect, so that a broker which lost the session still delivers.
    for (const auto& s : me->subscriptions_) mosquitto_subscribe(mosq, nullptr, s.c_str(), me->cfg_.qos);
    std::string status = me->cfg_.prefix + "/status";
    // Replaces the retained "offline" of the will or of stop(). It is queued before connected_
    // turns true, so publish() cannot get a value in ahead of it on a first connect.
    mosquitto_publish(mosq, nullptr, status.c_str(), 6, "online", me->cfg_.qos, true);
    {
        std::lock_guard<std::mutex> lock(me->m_);
        me->connected_ = true;
        // What was queued before is gone or will be resent by libmosquitto;
        // the count starts afresh with the session.
        me->backlog_ = 0;
        ++me->generation_;
    }
    bridge_log("connected to broker %s:%d", me->cfg_.host.c_str(), me->cfg_.port);
    me->cv_.notify_all();
}

void broker_link::on_disconnect(mosquitto*, void* self, int rc)
{
    auto* me = static_cast<broker_link*>(self);
    {
        std::lock_guard<std::mutex> lock(me->m_);
        // Without an accepted connection before it there is nothing to report; a refusal was
        // already logged by on_connect.
        if (!me->connected_) return;
        me->connected_ = false;
    }
    if (rc != 0) bridge_log("broker connection lost (%s), reconnecting", mosquitto_strerror(rc));
    me->cv_.notify_all();
}

void broker_link::on_publish(mosquitto*, void* self, int)
{
    auto* me = static_cast<broker_link*>(self);
    std::lock_guard<std::mutex> lock(me->m_);
    // The "online" message is confirmed without having been counted, so the test keeps the count
    // from falling below zero.
    if (me->backlog_ > 0) --me->backlog_;
    if (me->backlog_ == 0) me->cv_.notify_all();
}

void broker_link::on_message(mosquitto*, void* self, const mosquitto_message* m)
{
    auto* me = static_cast<broker_link*>(self);
    inbound_message in;
    in.mid = m->qos > 0 ? m->mid : 0;
    in.topic = m->topic ? m->topic : "";
    in.full_length = m->payloadlen > 0 ? static_cast<size_t>(m->payloadlen) : 0;
    // One byte over the limit is kept, so that an oversized payload still shows as such: with
    // max_payload 100, a message of 5000 bytes keeps 101 and full_length says 5000.
    size_t keep = std::min(in.full_length, static_cast<size_t>(me->cfg_.max_payload) + 1);
    in.payload.assign(static_cast<const char*>(m->payload), keep);
    in.retained = m->retain;
    {
        std::lock_guard<std::mutex> lock(me->m_);
        // When full, the newest message is dropped and the waiting ones stay, so the network
        // thread never blocks on a slow reader.
        if (me->inbox_.size() >= max_inbox) {
            ++me->dropped_;
            return;
        }
        me->inbox_.push_back(std::move(in));
    }
    me->cv_.notify_all();
}
