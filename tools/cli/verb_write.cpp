// write DB|DX N START [VALUE...]: words on the command line by default,
// bytes with --bytes, or the values in the very form fetch prints them
// with --hex, --words or --json. On standard input the default is whatever
// fetch prints, told by its shape, so that a fetch piped into a write puts
// back the same bytes with no option on either side.
#include "verb_write.h"

#include "cli_address.h"
#include "cli_exit.h"
#include "cli_options.h"
#include "cli_values.h"
#include "cli_verb.h"
#include "qx7_client.h"
#include "verb_data.h"

namespace {

bool parse(const std::vector<std::string>& args, cli_request& req, cli_failure& f)
{
    if (args.size() < 3) return refuse(f, "write needs DB|DX N START [VALUE...]");
    if (!parse_address(args, req, f)) return false;
    if (req.value_bytes && req.format_given)
        return refuse(f, "write: choose one of --bytes, --hex, --words and --json");
    req.data_from_stdin = args.size() == 3;
    if (req.value_bytes) req.format = cli_format::bytes;
    else if (!req.format_given) req.format = req.data_from_stdin ? cli_format::printed : cli_format::words;
    if (req.data_from_stdin) return true;
    std::string values;
    for (size_t i = 3; i < args.size(); ++i) values += args[i] + " ";
    return finish_write_data(req, values, f);
}

bool append_token(const std::string& t, cli_format format, std::vector<uint8_t>& out, std::string& error)
{
    switch (format) {
    case cli_format::hex: return append_hex_byte(t, out, error);
    case cli_format::bytes: return append_value(t, true, out, error);
    case cli_format::words:
    case cli_format::json:
    case cli_format::printed: break;
    }
    return append_value(t, false, out, error);
}

int run(const cli_request& req, unsigned char handle, FILE*, cli_failure& f)
{
    int rc = qx7m_write(cli_server, handle, req.data.data(), req.block_type,
                        static_cast<unsigned short>(req.db), req.start,
                        static_cast<int>(req.data.size()), static_cast<unsigned char>(req.cpu),
                        req.timeout_s);
    // A write reports success as 2, where a fetch reports 1.
    if (rc != 2) return job_failed(req, handle, rc, f);
    return exit_ok;
}

}  // namespace

bool finish_write_data(cli_request& req, const std::string& values_text, cli_failure& f)
{
    req.data.clear();
    std::string error;
    if (req.format == cli_format::json) {
        if (!json_bytes(values_text, req.data, error)) return req.data.clear(), refuse(f, error);
    } else if (req.format == cli_format::printed) {
        if (!printed_bytes(values_text, req.data, error)) return req.data.clear(), refuse(f, error);
    } else {
        for (const auto& t : split_values(values_text)) {
            if (!append_token(t, req.format, req.data, error)) return req.data.clear(), refuse(f, error);
            if (static_cast<int>(req.data.size()) > cli_max_count) break;
        }
    }
    if (static_cast<int>(req.data.size()) > cli_max_count) return refuse(f, "more than 65534 bytes to write");
    if (req.data.empty()) return refuse(f, "write: no values given");
    return check_range(req, static_cast<int>(req.data.size()), f);
}

extern const cli_verb verb_write = {
    .name = "write",
    .usage = "       qxcli RC write DB|DX N START [VALUE...] [--bytes|--hex|--words|--json] [--cpu N]\n",
    .options = opt_cpu | opt_bytes | opt_hex | opt_words | opt_json,
    .takes = nullptr,  // every write line no earlier entry of the name took
    .parse = parse,
    .needs_handle = true,
    .run = run,
};
