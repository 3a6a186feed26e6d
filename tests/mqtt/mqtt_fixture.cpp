/*
 * Runs a mosquitto broker, an MQTT client that records messages, and the qx_mqtt bridge for tests
 * on 127.0.0.1. The broker writes its configuration for the chosen mode and keeps its port over
 * kill_now(), so a second start() comes back at the same address. Watcher and bridge copy port and
 * credentials in their constructors, so the broker needs its port by then, through start() or
 * choose_port(). The watcher's callbacks run in the library's thread; m_ guards what they share
 * with the test, and cv_ wakes the waiting calls.
 */
#include "mqtt_fixture.h"

#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include <nlohmann/json.hpp>

#include "server_process.h"

namespace {

// Binds to port 0, which lets the kernel choose, and reads the choice back with getsockname.
// Returns 0 on failure. The port is free again after close, so another process may take it before
// the broker does.
int free_loopback_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool port_answers(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // On loopback the connect succeeds only when some process is listening on the port.
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

bool shell(const std::string& cmd)
{
    run_result r = run_program("/bin/sh", {"-c", cmd}, 60000);
    return r.exit_status == 0;
}

// Shared by the watchers of the process, so the library is initialised once however many are made.
std::once_flag lib_once;

}  // namespace

std::string qx_bin(const char* name) { return std::string(QX_BIN_DIR) + "/" + name; }

std::string json_field(const std::string& payload, const std::string& name)
{
    // The false turns exceptions off; bad input gives a discarded value, which ends up as an empty
    // result.
    auto j = nlohmann::json::parse(payload, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains(name)) return "";
    // Strings come back without quotes, other values as JSON text: {"a":"x"} gives x and {"a":1.5}
    // gives 1.5.
    return j[name].is_string() ? j[name].get<std::string>() : j[name].dump();
}

mosquitto_broker::mosquitto_broker(broker_mode mode) : mode_(mode) {}

mosquitto_broker::~mosquitto_broker() { end_program(pid_, SIGTERM, 5000); }

bool mosquitto_broker::make_tls_files()
{
    // A CA, and a server certificate for 127.0.0.1 signed by it.
    std::string d = dir_.path();
    ca_ = d + "/ca.crt";
    // The steps are joined by &&, so the first failure makes the whole call false. The extension
    // file puts the address into the certificate as an IP name, which clients check when they
    // connect by address.
    return shell("cd " + d +
                 " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=qx-test-ca"
                 " -keyout ca.key -out ca.crt 2>/dev/null"
                 " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key"
                 " -out server.csr 2>/dev/null"
                 " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext"
                 " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial"
                 " -days 2 -extfile san.ext -out server.crt 2>/dev/null");
}

// Prepares the files its mode needs, then launches. Certificates are made only while ca_ is empty,
// so a restart keeps them and clients can go on using the same CA file.
bool mosquitto_broker::start()
{
    if (mode_ == broker_mode::tls && ca_.empty() && !make_tls_files()) return false;
    if (mode_ == broker_mode::password && !shell("cd " + dir_.path() + " && : > passwd && chmod 600 passwd"
                                                 " && mosquitto_passwd -b passwd " + user + " " + password +
                                                 " && printf '%s\\n' '" + password + "' > bridge.pass"))
        return false;
    // A port that is already set is tried once and never replaced, because others may have been
    // configured with it.
    if (port_ != 0) return launch_and_wait();
    // The chosen port can be lost to another process before the broker binds it, so up to five
    // ports are tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = free_loopback_port();
        if (port_ != 0 && launch_and_wait()) return true;
    }
    return false;
}

bool mosquitto_broker::launch_and_wait()
{
    // A broker started as root drops to the user named here: ours, so that
    // it can read the files of this test's own directory.
    const passwd* me = getpwuid(getuid());
    // The listener is bound to loopback only. Without persistence, retained messages and sessions
    // are gone after a restart.
    std::string conf = "listener " + std::to_string(port_) + " 127.0.0.1\npersistence false\n";
    if (me) conf += std::string("user ") + me->pw_name + "\n";
    if (mode_ == broker_mode::password)
        conf += "allow_anonymous false\npassword_file " + dir_.file("passwd") + "\n";
    else
        conf += "allow_anonymous true\n";
    if (mode_ == broker_mode::tls)
        conf += "cafile " + ca_ + "\ncertfile " + dir_.file("server.crt") + "\nkeyfile " +
                dir_.file("server.key") + "\n";
    std::string path = dir_.write("mosquitto.conf", conf);
    pid_ = start_program("/usr/sbin/mosquitto", {"-c", path}, dir_.file("mosquitto.log"));
    // Waiting ends when the port answers or when the broker has exited, for example because the
    // port was taken. The second check tells the two apart, so an early exit does not use up the
    // ten seconds.
    bool up = wait_until([&] { return port_answers(port_) || waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10000) &&
              port_answers(port_);
    if (!up) {
        end_program(pid_, SIGKILL, 2000);
        pid_ = -1;
    }
    return up;
}

// Fixes the port before the broker runs, so that a client can be pointed at a broker that comes up
// later. start() then uses this port.
void mosquitto_broker::choose_port() { port_ = free_loopback_port(); }

// SIGKILL gives the broker no chance to say goodbye to its clients, as in a crash. port_ is kept
// for the next start().
void mosquitto_broker::kill_now()
{
    end_program(pid_, SIGKILL, 5000);
    pid_ = -1;
}

std::string mosquitto_broker::log() const { return read_file(dir_.file("mosquitto.log")); }

// Callbacks, password and CA are set before connecting, since the connection needs them from its
// first packet. connect_async does not wait for the broker; connected() reports when the
// connection is up.
mqtt_watcher::mqtt_watcher(const mosquitto_broker& broker, const std::string& topic_filter)
    : filter_(topic_filter)
{
    std::call_once(lib_once, [] { mosquitto_lib_init(); });
    mosq_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(mosq_, on_connect);
    mosquitto_message_callback_set(mosq_, on_message);
    if (broker.mode() == broker_mode::password)
        mosquitto_username_pw_set(mosq_, mosquitto_broker::user, mosquitto_broker::password);
    if (broker.mode() == broker_mode::tls) mosquitto_tls_set(mosq_, broker.ca_file().c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_connect_async(mosq_, "127.0.0.1", broker.port(), 30);
    mosquitto_loop_start(mosq_);
}

mqtt_watcher::~mqtt_watcher()
{
    mosquitto_disconnect(mosq_);
    // Waits for the network thread to end, so no callback can touch the members or mosq_ after
    // this point.
    mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
}

void mqtt_watcher::on_connect(mosquitto* m, void* self, int rc)
{
    auto* me = static_cast<mqtt_watcher*>(self);
    if (rc != 0) return;
    // Subscribing here and not in the constructor renews the subscription after a reconnect, which
    // a clean session would otherwise lose.
    mosquitto_subscribe(m, nullptr, me->filter_.c_str(), 1);
    std::lock_guard<std::mutex> l(me->m_);
    me->connected_ = true;
    me->cv_.notify_all();
}

void mqtt_watcher::on_message(mosquitto*, void* self, const struct mosquitto_message* msg)
{
    auto* me = static_cast<mqtt_watcher*>(self);
    std::lock_guard<std::mutex> l(me->m_);
    // The library frees the message after the callback, so topic and payload are copied. Using the
    // given length keeps zero bytes in the payload.
    me->got_.push_back({msg->topic, std::string(static_cast<const char*>(msg->payload),
                                                static_cast<size_t>(msg->payloadlen)),
                        msg->retain});
    me->cv_.notify_all();
}

bool mqtt_watcher::connected(int timeout_ms)
{
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return connected_; });
}

// Also finds messages that came before the call, and returns the first match in order of arrival,
// or an empty string on timeout. pred runs with m_ locked, so it must not call methods of the same
// watcher.
std::string mqtt_watcher::wait_for(const std::string& topic, const std::function<bool(const std::string&)>& pred,
                                   int timeout_ms)
{
    std::unique_lock<std::mutex> l(m_);
    size_t seen = 0;
    std::string found;
    cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] {
        // seen lives across wake-ups, so a message is tested once. An index stays valid when got_
        // grows and moves its elements.
        for (; seen < got_.size(); ++seen)
            if (got_[seen].topic == topic && pred(got_[seen].payload)) {
                found = got_[seen].payload;
                return true;
            }
        return false;
    });
    return found;
}

std::vector<mqtt_message> mqtt_watcher::messages()
{
    // Returns a copy made under the lock, which the caller can read while new messages arrive.
    std::lock_guard<std::mutex> l(m_);
    return got_;
}

size_t mqtt_watcher::count(const std::string& topic)
{
    std::lock_guard<std::mutex> l(m_);
    size_t n = 0;
    for (const auto& g : got_) n += g.topic == topic;
    return n;
}

bool mqtt_watcher::publish(const std::string& topic, const std::string& payload, int qos, bool retain)
{
    // True means that the library accepted the message, not that the broker has received it.
    return mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                             qos, retain) == MOSQ_ERR_SUCCESS;
}

// Writes the tag list and an rc-file that matches the broker's port and mode, but starts nothing
// yet.
bridge_run::bridge_run(const mosquitto_broker& broker, const std::string& extra_rc, const std::string& tags_csv)
{
    std::string tags = dir_.write("plant.tags", tags_csv);
    std::string rc = "BROKER 127.0.0.1 " + std::to_string(broker.port()) + "\nRECONNECT_MAX 2\n";
    if (broker.mode() == broker_mode::password)
        rc += std::string("USER ") + mosquitto_broker::user + "\nPASSWORD_FILE " + broker.password_file_for_bridge() + "\n";
    if (broker.mode() == broker_mode::tls) rc += "TLS_CA " + broker.ca_file() + "\n";
    // extra_rc goes directly before the TAGS line, so text that is not empty must end with a
    // newline or the two would run together.
    rc += extra_rc + "TAGS 0 " + tags + "\n";
    rc_ = dir_.write("mqtt.rc", rc);
}

bridge_run::~bridge_run() { stop(SIGKILL); }

bool bridge_run::start()
{
    pid_ = start_program(qx_bin("qx_mqtt"), {rc_}, dir_.file("bridge.out"));
    // Says only that the process exists; whether it has reached the broker must be checked
    // separately.
    return pid_ > 0;
}

void bridge_run::stop(int sig)
{
    end_program(pid_, sig, 10000);
    pid_ = -1;
}

std::string bridge_run::output() const { return read_file(dir_.file("bridge.out")); }

long bridge_run::rss_kib() const
{
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    // The prefix "VmRSS:" has six characters. stol skips the blanks after it and stops at the
    // unit, so "VmRSS:  5120 kB" gives 5120. Without such a line, or without the process, the
    // result is -1.
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
