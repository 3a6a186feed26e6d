/*
 * Fills the record of a failed run in one of two ways: refuse clears it and sets a message alone,
 * while failed_with sets all four fields, so neither leaves parts of an earlier failure behind.
 */
#include "cli_failure.h"

#include "qx7_client.h"

bool refuse(cli_failure& f, const std::string& why)
{
    f = cli_failure{};
    f.message = why;
    return false;
}

std::string code_text(const cli_request& req, int code, unsigned char status, unsigned char kstatus)
{
    return req.lang == cli_lang::de ? qx_errortext(code, status, kstatus)
                                     : qx_errortext_en(code, status, kstatus);
}

void failed_with(cli_failure& f, const cli_request& req, const std::string& what, int code,
                 unsigned char status, unsigned char kstatus)
{
    f.has_code = true;
    f.code = code;
    f.text = code_text(req, code, status, kstatus);
    f.message = what + ": " + std::to_string(code) + " " + f.text;
}
