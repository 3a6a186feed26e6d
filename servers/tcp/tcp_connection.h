// Connections of the PLC links: the state machine from no socket to
// connected and idle, the coupling of a PLC's two connections, start-up
// and the per-pass service.
#pragma once

#include "tcp_link_kind.h"
#include "tcp_link_table.h"

// The connection whose machine is running (the broken-pipe handler's target).
extern ip_conn* volatile conn_running;

// Connection helpers shared with the protocol steps.
void conn_close(ip_conn& c);
void conn_take_attempt(ip_conn& c);
void conn_job_ended_ok(ip_conn& c);  // attempts cleared, idle timer restarted, partner_asked cleared

// 0, or -1 when a buffer cannot be allocated.
int ipag_link_init(int cpu);
// 0 connected, -1 not (yet) connected, -31 PLC not defined; which: 1 fetch, 2 write, 3 S7.
int ipag_connect(int cpu, int which, bool simultaneous);
// One pass of the PLC's connection state machines.
void ipag_service(int cpu);
// Connect and disconnect times after the PLC's job step.
void ipag_link_times(int cpu);
// The start-up of the links with its log lines; stops the server when
// no PLC is defined or a buffer is missing.
void tcp_link_startup();
// Link kinds into the segment's link_status entries, after the server is up.
void tcp_link_status_init();
// " [10] CPU %i now connected" for PLCs that came up after start-up.
void tcp_announce_links();
// The service manager's status: how many defined PLCs are connected.
void tcp_link_state(char* text, int size);
void tcp_install_sigpipe();
// Sockets closed and buffers freed at exit.
void tcp_links_close();
