// The skeleton every server shares: command line, banner, rc-file, lock
// file, segment, main loop and the exit routine. A server supplies only its
// profile (server_profile.h); the skeleton knows nothing about links.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "server_profile.h"

// Process-wide state of the skeleton.
extern bool show_info;
extern char shm_key_file[512];
extern char lock_file_path[600];
extern key_t shm_key;
extern int shm_id;
extern bool lock_owned;
extern bool shm_created;
extern bool server_up;

[[noreturn]] void server_exit(const char* reason);

// Command line: 0 good, -1 error [1], or one of the two below for an
// argument "--help" or "--version" (answered with status 0, before the
// banner). Sets show_info, rc_file_name, log_file_name and log_to_stdout.
inline constexpr int command_line_help = 1;
inline constexpr int command_line_version = 2;
int parse_command_line(int argc, char** argv);
void print_help_text();
void print_version_text();
void print_banner();
void print_info_text(uint16_t max_links);

inline constexpr int lock_planted = -2;
inline constexpr int lock_contended = -3;
// Lock-file probe: pid of a live owner, 0 when the file now holds our pid,
// -1 when it cannot be written, lock_planted when something that is not a
// plain file of ours (symlink, FIFO, device, directory, hard link) sits
// under the name: it is neither followed nor changed; lock_contended when
// other servers kept taking and dropping it through every look.
int lock_check(const char* path);
void make_lock_file_path(char* out, int size, const char* key_file);

// Segment steps [5] to [9] and the initialisation; fatal errors exit.
void segment_create_and_attach();
void segment_initialise(uint16_t max_links);
// com_ret and command/retval of every block become 156.
void segment_mark_shutdown();
void segment_remove();

