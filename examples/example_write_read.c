/*
 * example_write_read: writes a few words into a data block and reads them
 * back with the blocking calls of the client library.
 *
 *     example_write_read <rc-file>
 *
 * The rc-file is the one the server was started with: its SHMNAME names
 * the server's segment. Exits with 0 when the words came back unchanged.
 */
#include <stdio.h>
#include <string.h>

#include "qx512_client.h"

#define SERVER 0       /* our own number for the server, 0..9 */
#define DB 10          /* data block DB 10 ... */
#define CPU 0          /* ... of PLC 0 */
#define START_WORD 0   /* first data word */
#define WORDS 8        /* number of words */
#define TIMEOUT_S 10   /* give up waiting for a job after this */
#define NO_KM_BYTE 255 /* no coupling flag */
#define NO_KM_BIT 15

int main(int argc, char **argv)
{
    unsigned short out[WORDS], back[WORDS];
    unsigned char status = 0, kstatus = 0;
    char version[8];
    int handle, rc, i, failed = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: %s <rc-file>\n", argv[0]);
        return 2;
    }
    printf("client library %s\n", qx_version(version));

    /* Attach the server's segment; -1: never release our job blocks. */
    rc = qx512m_open_shm(SERVER, argv[1], -1);
    if (rc != QX_OK) {
        printf("%s", clinit_result(rc));
        return 1;
    }

    /* One job handle; every buffer in the segment holds 65536 bytes. */
    handle = qx512m_open_auftr(SERVER, 2 * WORDS, TIMEOUT_S);
    if (handle < 0) {
        printf("no job handle: %s\n", qx_errortext(handle, 0, 0));
        qx512m_close_shm(SERVER, TIMEOUT_S);
        return 1;
    }

    for (i = 0; i < WORDS; i++) out[i] = (unsigned short)(0x1000 + 0x111 * i);

    /* Blocking write: QX_WRITE_OK (2) when the words are in the block. */
    rc = qxm_write(SERVER, (unsigned char)handle, out, 'D', DB, START_WORD, WORDS, NO_KM_BYTE,
                   NO_KM_BIT, CPU, TIMEOUT_S, &status, &kstatus);
    printf("write DB %d words %d..%d: %d %s\n", DB, START_WORD, START_WORD + WORDS - 1, rc,
           qx_errortext(rc, status, kstatus));
    if (rc != QX_WRITE_OK) failed = 1;

    /* Blocking fetch: QXM_FETCH_OK (0) when the words are in our buffer. */
    if (!failed) {
        memset(back, 0, sizeof back);
        rc = qxm_fetch(SERVER, (unsigned char)handle, back, 'D', DB, START_WORD, WORDS, NO_KM_BYTE,
                       NO_KM_BIT, CPU, TIMEOUT_S, &status, &kstatus);
        printf("fetch DB %d words %d..%d: %d %s\n", DB, START_WORD, START_WORD + WORDS - 1, rc,
               qx_errortext(rc == QXM_FETCH_OK ? QX_RET_FETCH_DONE : rc, status, kstatus));
        if (rc != QXM_FETCH_OK) failed = 1;
    }
    if (!failed) {
        for (i = 0; i < WORDS; i++) {
            printf("  DW %2d = 0x%04X%s\n", START_WORD + i, back[i],
                   back[i] == out[i] ? "" : "   <- differs");
            if (back[i] != out[i]) failed = 1;
        }
    }

    /* Detach; closes the handle and gives the job block back. */
    rc = qx512m_close_shm(SERVER, TIMEOUT_S);
    if (rc != QX_OK) printf("detach: %s\n", qx_errortext(rc, 0, 0));
    printf(failed ? "FAILED\n" : "words written and read back\n");
    return failed ? 1 : 0;
}
