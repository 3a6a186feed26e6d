// qxcli's typed-tag verbs: "read ADDRESS..." and "write ADDRESS=VALUE...",
// with names from a tag file (--tags FILE).
#pragma once

extern const char* const cli_tag_usage;

// True when the command line is one of the tag verbs; then status is the
// exit status of running it.
bool run_tag_verbs(int argc, char** argv, int& status);
