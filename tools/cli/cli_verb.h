// One verb of qxcli. The table in cli_verbs.cpp is the one place that
// knows them all; the command line, the usage and main reach a verb only
// through its entry, so a new verb is one file and one line there.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_failure.h"
#include "cli_request.h"

struct cli_verb {
    const char* name;
    const char* usage;  // its usage lines, each after "qxcli RC "
    unsigned options;   // the cli_option bits it takes besides --timeout and --lang
    // Of the entries of one name the first whose takes() holds for the
    // arguments gets the line (null: every line).
    bool (*takes)(const std::vector<std::string>& args);
    // Checks the arguments after the verb, with the options already in req.
    bool (*parse)(const std::vector<std::string>& args, cli_request& req, cli_failure& f);
    bool needs_handle;  // run gets an open job handle of server cli_server
    // Runs on the attached server; the exit status.
    int (*run)(const cli_request& req, unsigned char handle, FILE* out, cli_failure& f);
};

const cli_verb* find_verb(const std::string& name, const std::vector<std::string>& args);
// "fetch, read, write, poll, info"
std::string verb_names();
// Every verb's usage lines.
std::string verbs_usage();
// Bash completion: the names, one per line.
std::string verb_list();

// The server number qxcli attaches.
inline constexpr int cli_server = 0;

// Set by SIGINT, SIGTERM and SIGHUP: a poll ends after the data set in hand.
extern volatile std::sig_atomic_t cli_stop_requested;
