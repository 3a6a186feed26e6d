/*
 * qx7_client: the byte-unit calls of qx512_client for S7-style programs.
 * Start and count are bytes; no coupling flag; results of -1, -2 and -3 are
 * refined by the job's line and PLC status into -23 and -60..-67.
 */
#ifndef QX7_CLIENT_H
#define QX7_CLIENT_H

#include "qx512_client.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As qx512m_open_shm, with the rc-file's read permission checked; codes
   -51 rc-file not found, -52 faulty, -53 no segment, -54 server too old,
   -59 rc-file not readable, -50 bad server number. */
QX512_API int qx7m_open_shm(int server, const char *rcfile, long release_s);
QX512_API int qx7m_close_shm(int server, int timeout_s);
/* qx512m_probe under this header's names. */
QX512_API int qx7m_probe(const char *rcfile, qx512_probe *out);
/* qx512m_open_auftr with size 0 (every buffer has 65536 bytes). */
QX512_API int qx7m_open_task(int server, int timeout_s);
QX512_API int qx7m_close_task(int server, unsigned char handle, int timeout_s);

/* Blocking write: 2 on success. */
QX512_API int qx7m_write(int server, unsigned char handle, const void *data, char block_typ,
                         unsigned short db, int start, int count, unsigned char cpu,
                         int timeout_s);
QX512_API int qx7m_write_prio(int server, unsigned char handle, const void *data,
                              char block_typ, unsigned short db, int start, int count,
                              unsigned char cpu, int timeout_s);
/* Start-only write: 0 when issued. */
QX512_API int qx7m_write_strt(int server, unsigned char handle, const void *data,
                              char block_typ, unsigned short db, int start, int count,
                              unsigned char cpu, int timeout_s);
QX512_API int qx7m_write_prio_strt(int server, unsigned char handle, const void *data,
                                   char block_typ, unsigned short db, int start, int count,
                                   unsigned char cpu, int timeout_s);

/* Blocking fetch: 1 when the bytes are in dest. */
QX512_API int qx7m_fetch(int server, unsigned char handle, void *dest, char block_typ,
                         unsigned short db, int start, int count, unsigned char cpu,
                         int timeout_s);
QX512_API int qx7m_fetch_prio(int server, unsigned char handle, void *dest, char block_typ,
                              unsigned short db, int start, int count, unsigned char cpu,
                              int timeout_s);
/* Start-only fetch: 0 when issued; dest must stay valid until qx7m_control
   has answered 1. */
QX512_API int qx7m_fetch_strt(int server, unsigned char handle, void *dest, char block_typ,
                              unsigned short db, int start, int count, unsigned char cpu,
                              int timeout_s);
QX512_API int qx7m_fetch_prio_strt(int server, unsigned char handle, void *dest,
                                   char block_typ, unsigned short db, int start, int count,
                                   unsigned char cpu, int timeout_s);

/* Starts a poll every period_ms (100..2000000); 0 when started. */
QX512_API int qx7m_poll(int server, unsigned char handle, void *dest, char block_typ,
                        unsigned short db, int start, int count, unsigned char cpu,
                        int timeout_s, uint64_t period_ms);

/* Starts setting the PLC clock with a 32-bit value (native byte order) at
   byte start of the block; 0 when issued (only the S7 link serves it). */
QX512_API int qx7m_set_time_strt(int server, unsigned char handle, char block_typ,
                                 unsigned short db, int start, uint32_t value,
                                 unsigned char cpu, int timeout_s);

/* qxm_control2 without wait, status outputs of its own, codes refined. */
QX512_API int qx7m_control(int server, unsigned char handle, unsigned char *kind);

/* Texts without status detail (static buffers). */
QX512_API const char *qx7_errortext(int code);
QX512_API const char *qx7_errortext_en(int code);
QX512_API char *qx7_version(char *buf);
QX512_API int qx7m_svr_info(int server, void *info);

#ifdef __cplusplus
}
#endif

#endif /* QX7_CLIENT_H */
