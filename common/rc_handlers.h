// Handlers of the system keyword table, shared by the reader's own files.
#pragma once

#include "rc_reader.h"

// One table of every keyword of the system; n set to its length.
const rc_keyword* rc_system_keywords(int* n);

int rc_kw_debug(const rc_parsed_line& line);
int rc_kw_clientdebug(const rc_parsed_line& line);
int rc_kw_iodebug(const rc_parsed_line& line);
int rc_kw_port(const rc_parsed_line& line);
int rc_kw_shmname(const rc_parsed_line& line);
int rc_kw_shmkey(const rc_parsed_line& line);
int rc_kw_lockfile_ign(const rc_parsed_line& line);
int rc_kw_maxtrans(const rc_parsed_line& line);
int rc_kw_fast_wake(const rc_parsed_line& line);
int rc_kw_shm_mode(const rc_parsed_line& line);
int rc_kw_shm_group(const rc_parsed_line& line);
int rc_kw_lock_mode(const rc_parsed_line& line);

int rc_kw_parity(const rc_parsed_line& line);
int rc_kw_flow(const rc_parsed_line& line);
int rc_kw_zvz(const rc_parsed_line& line);
int rc_kw_qvz(const rc_parsed_line& line);
int rc_kw_bwz(const rc_parsed_line& line);
int rc_kw_mmode(const rc_parsed_line& line);
int rc_kw_tds(const rc_parsed_line& line);
int rc_kw_tdr(const rc_parsed_line& line);
int rc_kw_bcc(const rc_parsed_line& line);
int rc_kw_mpi2qx(const rc_parsed_line& line);
int rc_kw_enable_db0(const rc_parsed_line& line);

void rc_reset_common();
void rc_reset_rights();
void rc_reset_serial();

// Echo only when the debug level asks for it.
void rc_echo_on_debug(const char* label, const char* value, const char* unit);
// Reads token 1 as an integer in [lo, hi]; reports the line and returns -1 otherwise.
int rc_int_arg(const rc_parsed_line& line, long lo, long hi, long* out);
// Token 1 as an integer in [lo, hi] into *dst, echoed with label and suffix.
int rc_int_keyword(const rc_parsed_line& line, long lo, long hi, int* dst, const char* label, const char* suffix);
// Token 1 "ON" or "OFF" into *dst, echoed with label; anything else is an error.
int rc_on_off_keyword(const rc_parsed_line& line, bool* dst, const char* label);
// Echo of a number with an optional unit glued to it ("220ms").
void rc_echo_number(const char* label, long n, const char* suffix);
