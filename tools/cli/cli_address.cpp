/*
 * Turns the words of a data-block address into req and checks the byte range. parse_address has to
 * run before parse_count, because the range check adds the count to the start already in req.
 */
#include "cli_address.h"

#include "cli_values.h"
#include "cli_verb.h"

bool parse_address(const std::vector<std::string>& args, cli_request& req, cli_failure& f)
{
    // The caller has to pass at least three words.
    if (args[0] == "DB") req.block_type = 'D';
    else if (args[0] == "DX") req.block_type = 'X';
    else return refuse(f, "bad block type '" + args[0] + "' (DB or DX)");
    long v = 0;
    if (!parse_number(args[1], 0, 65535, v))
        return refuse(f, "bad " + args[0] + " number '" + args[1] + "' (0..65535)");
    req.db = static_cast<unsigned>(v);
    // The highest start still leaves room for two bytes.
    if (!parse_number(args[2], 0, cli_max_end - 2, v))
        return refuse(f, "bad START '" + args[2] + "' (byte 0..65533)");
    req.start = static_cast<int>(v);
    return true;
}

bool check_range(const cli_request& req, int count, cli_failure& f)
{
    // The sum may equal the limit: start 65533 with count 2 ends at 65535 and passes, count 3 is
    // refused.
    if (req.start + count > cli_max_end)
        return refuse(f, "START + COUNT " + std::to_string(req.start) + " + " + std::to_string(count) +
                             " goes past byte " + std::to_string(cli_max_end));
    return true;
}

bool parse_count(const std::string& text, cli_request& req, cli_failure& f)
{
    long v = 0;
    if (!parse_number(text, 1, cli_max_count, v))
        return refuse(f, "bad COUNT '" + text + "' (1..65534 bytes)");
    req.count = static_cast<int>(v);
    return check_range(req, req.count, f);
}

std::string job_name(const cli_request& req)
{
    return std::string(req.verb ? req.verb->name : "") + (req.block_type == 'X' ? " DX " : " DB ") +
           std::to_string(req.db) + " " + std::to_string(req.start);
}
