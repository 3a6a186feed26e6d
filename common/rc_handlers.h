// Handlers of the system keyword table, shared by the reader's own files.
#pragma once

#include "rc_reader.h"

// One table of every keyword of the system; n set to its length.
const rc_keyword* rc_system_keywords(int* n);

int rc_kw_debug(const char* line);
int rc_kw_clientdebug(const char* line);
int rc_kw_iodebug(const char* line);
int rc_kw_port(const char* line);
int rc_kw_shmname(const char* line);
int rc_kw_lockfile_ign(const char* line);
int rc_kw_maxtrans(const char* line);

int rc_kw_baud(const char* line);
int rc_kw_parity(const char* line);
int rc_kw_flow(const char* line);
int rc_kw_zvz(const char* line);
int rc_kw_qvz(const char* line);
int rc_kw_bwz(const char* line);
int rc_kw_mmode(const char* line);
int rc_kw_tds(const char* line);
int rc_kw_tdr(const char* line);
int rc_kw_bcc(const char* line);
int rc_kw_mpi2qx(const char* line);
int rc_kw_enable_db0(const char* line);

void rc_reset_common();
void rc_reset_serial();

// Echo only when the debug level asks for it.
void rc_echo_on_debug(const char* label, const char* value, const char* unit);
// Reads token 1 as an integer in [lo, hi]; reports the line and returns -1 otherwise.
int rc_int_arg(const char* line, long lo, long hi, long* out);
// Token 1 as an integer in [lo, hi] into *dst, echoed with label and suffix.
int rc_int_keyword(const char* line, long lo, long hi, int* dst, const char* label, const char* suffix);
// Token 1 "ON" or "OFF" into *dst, echoed with label; anything else is an error.
int rc_on_off_keyword(const char* line, bool* dst, const char* label);
// Echo of a number with an optional unit glued to it ("220ms").
void rc_echo_number(const char* label, long n, const char* suffix);
