#include "bridge_setup.h"

#include <fcntl.h>

#include <cstdio>

#include "rc_target.h"

namespace {

// Longer than any rc-file, tag file or key the bridge reads.
constexpr long longest_file = 16L << 20;

// A regular file, whole and bounded: a FIFO or a device such as /dev/zero
// named in the rc-file would block or never end.
bool read_whole(const std::string& path, std::string& text)
{
    FILE* f = regular_file_open(path.c_str(), O_RDONLY, longest_file, nullptr);
    if (!f) return false;
    text.clear();
    char buf[65536];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        ok = text.size() <= static_cast<size_t>(longest_file);
    }
    ok = ok && !std::ferror(f);
    std::fclose(f);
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
