/*
 * Turns qx_status's rc-file into a status_config. The file is opened, cut into pieces and
 * tokenized, and each piece is applied by status_config_line, which returns a fault as text for
 * the reader to print and count. Good lines change the configuration in place even when others are
 * bad, so a caller must look at the count, and then at status_config_check, before using it. A
 * repeated setting replaces the earlier one, while SERVER lines add up.
 */
#include "status_config.h"

#include <arpa/inet.h>
#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "rc_target.h"
#include "text_util.h"

namespace {

// Takes the text only if all of it is a number in lo..hi: "300" passes, "300s" stops at the s and
// fails. errno is cleared first because strtol sets it on overflow but does not reset it. out is
// written on success only, so a bad line leaves the old value.
bool number_in(const char* s, long lo, long hi, int* out)
{
    if (s == nullptr || *s == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

bool good_name(const std::string& n)
{
    if (n.empty() || n.size() > 40) return false;
    // The cast matters: isalnum is undefined for negative values, which a plain char above 127 can
    // have.
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

bool good_address(const char* a)
{
    // Room for the 16 bytes of an IPv6 address; only the success of the conversion is used.
    unsigned char buf[16];
    return inet_pton(AF_INET, a, buf) == 1 || inet_pton(AF_INET6, a, buf) == 1;
}

// "/etc/qx/status.rc" gives "/etc/qx", "/status.rc" gives "/", and a bare "status.rc" gives ".".
std::string dir_of(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return ".";
    if (slash == path) return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

}  // namespace

std::string status_default_name(const std::string& rc_file)
{
    std::string n = rc_file.substr(rc_file.find_last_of('/') == std::string::npos ? 0 : rc_file.find_last_of('/') + 1);
    if (n.size() >= 3 && n.compare(n.size() - 3, 3, ".rc") == 0) n.resize(n.size() - 3);
    for (char& c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) c = '_';
    if (n.size() > 40) n.resize(40);
    return n.empty() ? "server" : n;
}

std::string status_config_line(const rc_parsed_line& line, const std::string& base_dir, status_config& cfg)
{
    if (line.is_blank_or_comment()) return "";
    const std::string key = line.keyword();
    const char* a1 = line.arg(1);
    const char* a2 = line.arg(2);
    if (key == "LISTEN") {
        // Address and port are both checked before either is stored, so a bad LISTEN changes
        // nothing. Without a port the present one stays.
        int port = 0;
        if (a1 == nullptr || !good_address(a1)) return "LISTEN needs an IPv4 or IPv6 address";
        if (a2 != nullptr && !number_in(a2, 0, 65535, &port)) return "port must be 0..65535";
        cfg.address = a1;
        if (a2 != nullptr) cfg.port = port;
        return "";
    }
    if (key == "SERVER") {
        if (a1 == nullptr) return "SERVER needs the server's rc-file";
        if (cfg.servers.size() >= status_max_servers) return "more than 64 servers";
        std::string rc = a1;
        if (rc[0] != '/') rc = base_dir + "/" + rc;
        // Files of the same name in different directories, such as a/plc.rc and b/plc.rc, both
        // default to "plc", so the second needs a name of its own.
        const std::string name = a2 ? a2 : status_default_name(rc);
        if (!good_name(name)) return "a server name has 1..40 letters, digits, '_', '-' or '.'";
        for (const auto& s : cfg.servers)
            if (s.name == name) return "server name \"" + name + "\" is given twice";
        cfg.servers.push_back({rc, name});
        return "";
    }
    // The keyword only picks the field and its range; one check below serves all three. A missing
    // value fails there too: HISTORY alone gives "HISTORY must be 10..3600".
    int* target = nullptr;
    long lo = 0, hi = 0;
    if (key == "HISTORY") target = &cfg.history_s, lo = 10, hi = 3600;
    else if (key == "CONNECTIONS") target = &cfg.connections, lo = 1, hi = 1000;
    else if (key == "TIMEOUT") target = &cfg.timeout_s, lo = 1, hi = 600;
    else return "unknown keyword";
    if (!number_in(a1, lo, hi, target))
        return key + " must be " + std::to_string(lo) + ".." + std::to_string(hi);
    return "";
}

int status_config_read(const char* path, status_config& cfg, FILE* out)
{
    // Read as every rc-file is: a FIFO or a device such as /dev/zero is
    // refused at once instead of blocking or never ending.
    int why = 0;
    FILE* f = rc_open(path, O_RDONLY, &why);
    if (f == nullptr) return why == RC_OPEN_NOT_REGULAR || why == RC_OPEN_TOO_LARGE ? -2 : -1;
    // Relative SERVER names are resolved from the rc-file's directory, not the one the program was
    // started in.
    const int bad = status_config_read_stream(f, dir_of(path), cfg, out);
    std::fclose(f);
    return bad;
}

int status_config_read_stream(FILE* f, const std::string& base, status_config& cfg, FILE* out)
{
    int bad = 0, number = 0;
    char raw[rc_piece_len + 1];
    while (rc_next_piece(f, raw)) {
        ++number;
        rc_parsed_line line;
        rc_tokenize(raw, number, &line);
        const std::string error = status_config_line(line, base, cfg);
        if (error.empty()) continue;
        ++bad;
        std::fprintf(out, "  ERROR line %4i: %s\n  ERROR >>>>>>> %s\n", number, text_escaped(raw).c_str(),
                     text_escaped(error).c_str());
    }
    return bad;
}

// A missing SERVER line can only be known after the last line, so this runs once reading is done.
std::string status_config_check(const status_config& cfg)
{
    if (cfg.servers.empty()) return "no SERVER line: nothing to show";
    return "";
}
