// What the typed-tag verbs (read, the write of ADDRESS=VALUE) share: their
// arguments turned into tags before anything is attached, and the tag
// session they run on.
#pragma once

#include <string>
#include <vector>

#include "cli_failure.h"
#include "cli_request.h"
#include "qx_tags.h"

// req.tag_items into req.tags (write: and req.tag_values): each a name of
// req.tags_file, else an address on --cpu.
bool resolve_tags(cli_request& req, bool write, cli_failure& f);

// A tag session on cli_server with the run's time-out and language; null
// with the reason in f.
qx_tags_session* open_tag_session(const cli_request& req, cli_failure& f);

// what ("read pump") failed with r: f gets its code and texts.
void tag_failed(cli_failure& f, const std::string& what, const qx_tag_result& r);

// One failure of several: all but the last are told at once, the last is
// left in f for main; the status the worst so far.
void note_tag_failure(const cli_request& req, cli_failure& f, bool& have, const cli_failure& next,
                      int& status, int code);
