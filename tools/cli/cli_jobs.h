// The four verbs of qxcli on an attached server. Each returns the exit
// status and prints its data on out, its one-line error in error.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

#include "cli_request.h"

// Set by SIGINT/SIGTERM: a poll ends after the data set in hand.
extern volatile std::sig_atomic_t cli_stop_requested;

int run_fetch(const cli_request& req, unsigned char handle, FILE* out, std::string& error);
int run_write(const cli_request& req, unsigned char handle, std::string& error);
int run_poll(const cli_request& req, unsigned char handle, FILE* out, std::string& error);
int run_info(const cli_request& req, FILE* out, std::string& error);
