// Readiness and status for a service manager (the sd_notify datagram
// protocol). Silent unless the environment names NOTIFY_SOCKET.
#pragma once

// Reads and clears NOTIFY_SOCKET (children such as "stty" do not inherit
// it); later calls send to the socket found then.
void service_notify_init();
// Sends one message ("READY=1", "STATUS=...") when a socket is known.
void service_notify(const char* message);
// True when a socket was found.
bool service_notify_active();
