// Why a qxcli run failed: one line for people, and for --json the result
// code of the client library with its text.
#pragma once

#include <string>

#include "cli_request.h"

struct cli_failure {
    std::string message;  // the line after "qxcli: "
    bool has_code = false;
    int code = 0;
    std::string text;  // the library's text of code, in the run's language
};

// A fault of the command line, the rc-file or the input: no result code.
bool refuse(cli_failure& f, const std::string& why);

// what ("fetch DB 20 0") failed with a result code of the library:
// "fetch DB 20 0: -23 requested data block not existing or not accessible".
void failed_with(cli_failure& f, const cli_request& req, const std::string& what, int code,
                 unsigned char status = 0, unsigned char kstatus = 0);

// The library's text of a result code in the chosen language.
std::string code_text(const cli_request& req, int code, unsigned char status = 0,
                      unsigned char kstatus = 0);
