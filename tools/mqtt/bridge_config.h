// The bridge's rc-file: broker, identity, TLS, credentials, gateway servers
// and tag files. Reading is pure (text in, settings and line reports out) so
// that -v, the tests and the fuzzer see exactly what the program sees.
#pragma once

#include <string>
#include <vector>

inline constexpr int bridge_max_servers = 10;  // the client library's server numbers 0..9

enum class payload_form { json, plain };

struct bridge_server {
    int number = -1;      // server number 0..9 of the client library
    std::string rc_file;  // the gateway server's own rc-file
};

struct bridge_tag_file {
    int server = -1;
    std::string path;
};

struct bridge_config {
    std::string host = "127.0.0.1";
    int port = 1883;
    std::string gateway_id;  // default: the host name
    std::string client_id;   // default: "qx_mqtt_" + gateway id
    std::string prefix;      // default: "qx/" + gateway id
    int qos = 1;
    int keepalive_s = 30;
    int reconnect_max_s = 30;  // cap of the reconnect back-off
    std::string tls_ca;
    std::string tls_cert;
    std::string tls_key;
    std::string user;
    std::string password_file;
    payload_form payload = payload_form::json;
    int max_payload = 4096;  // longest /set payload looked at
    std::vector<bridge_server> servers;
    std::vector<bridge_tag_file> tag_files;
};

// One bad line: its number (0 for the file as a whole) and the report.
struct config_error {
    int line;
    std::string text;
};

// Reads the text of a whole rc-file into cfg, line by line; every bad line
// is reported and the rest still read. Defaults that depend on other lines
// (client id, prefix) are filled in at the end.
std::vector<config_error> read_bridge_config(const std::string& text, bridge_config& cfg);
// One line (number for the report); false when it is bad.
bool read_bridge_line(const char* line, int number, bridge_config& cfg,
                      std::vector<config_error>& errors);
// Checks between lines (a TAGS server without a SERVER line, ...).
void finish_bridge_config(bridge_config& cfg, std::vector<config_error>& errors);
// Relative file names (servers' rc-files, tag, password and TLS files)
// made to name the same files from base_dir, the rc-file's folder.
void resolve_bridge_paths(bridge_config& cfg, const std::string& base_dir);
// The folder of a file name: "." when it has none.
std::string folder_of(const std::string& path);
// "  ERROR line    3: QOS 5" and the second line, as the servers report.
std::string format_config_error(const config_error& e);
