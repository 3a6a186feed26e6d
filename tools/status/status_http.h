// The HTTP side of qx_status (libmicrohttpd, driven from the program's
// own loop: no thread of its own).
#pragma once

#include <string>
#include <vector>

#include "status_config.h"
#include "status_watch.h"

struct MHD_Daemon;

// Listens as cfg says and answers from servers. Null and why when the
// address cannot be taken; port: the port bound.
MHD_Daemon* http_start(const status_config& cfg, std::vector<server_watch>* servers, int* port, std::string& why);
// Serves what is due, waiting at most wait_ms.
void http_serve(MHD_Daemon* d, int wait_ms);
void http_stop(MHD_Daemon* d);
// Wall-clock milliseconds.
int64_t wall_ms();
