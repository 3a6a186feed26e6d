#include "bridge_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Longer than any rc-file, tag file or key the bridge reads.
constexpr off_t longest_file = 16 << 20;

// A regular file, whole and bounded: a FIFO or a device such as /dev/zero
// named in the rc-file would block or never end.
bool read_whole(const std::string& path, std::string& text)
{
    // O_NONBLOCK: something swapped in after the look must not hang the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= longest_file;
    text.clear();
    char buf[65536];
    while (ok) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buf, static_cast<size_t>(n));
        ok = text.size() <= static_cast<size_t>(longest_file);
    }
    close(fd);
    return ok;
}

}  // namespace

bool read_password_file(const std::string& path, std::string& password, std::string& error)
{
    std::string text;
    if (!read_whole(path, text)) {
        error = "PASSWORD_FILE " + path + ": cannot be read";
        return false;
    }
    password = text.substr(0, text.find('\n'));
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        error = "PASSWORD_FILE " + path + ": first line empty";
        return false;
    }
    return true;
}

bool load_bridge_setup(const std::string& rc_file, bridge_setup& out, std::vector<std::string>& errors)
{
    std::string text;
    if (!read_whole(rc_file, text)) {
        errors.push_back("rc-file " + rc_file + " cannot be read");
        return false;
    }
    for (const auto& e : read_bridge_config(text, out.cfg)) errors.push_back(format_config_error(e));
    // The files it names are where the rc-file is, wherever it is run from.
    resolve_bridge_paths(out.cfg, folder_of(rc_file));
    if (!out.cfg.password_file.empty()) {
        std::string why;
        if (!read_password_file(out.cfg.password_file, out.password, why)) errors.push_back(why);
    }
    for (const auto& f : {out.cfg.tls_ca, out.cfg.tls_cert, out.cfg.tls_key}) {
        std::string probe;
        if (!f.empty() && !read_whole(f, probe)) errors.push_back("TLS file " + f + " cannot be read");
    }
    for (const auto& tf : out.cfg.tag_files) {
        std::string tags;
        if (!read_whole(tf.path, tags)) {
            errors.push_back("TAGS " + tf.path + ": cannot be read");
            continue;
        }
        for (const auto& e : read_tag_file(tags, tf.path, tf.server, out.tags)) errors.push_back(e);
    }
    if (errors.empty() && out.tags.empty()) errors.push_back("no tags in the tag files");
    return errors.empty();
}
