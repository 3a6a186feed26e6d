/*
 * example_poll: starts a poll of a data block and follows it with
 * qxm_control2, printing the first word of every period's data.
 *
 *     example_poll <rc-file> [periods]
 *
 * The server fetches the words again every POLL_MS milliseconds; each
 * control call answers 3 when a new period's data have been copied into
 * our buffer, 0 while nothing new has come, and a negative code on error.
 */
#include <stdio.h>
#include <stdlib.h>

#include "qx512_client.h"

#define SERVER 0
#define DB 10
#define CPU 0
#define WORDS 4
#define POLL_MS 200      /* poll period */
#define LOOK_MS 50       /* the control call sleeps this long before it looks */
#define TIMEOUT_S 10

int main(int argc, char **argv)
{
    unsigned short words[WORDS] = {0};
    unsigned char kind = 0, status = 0, kstatus = 0;
    int periods = 5, seen = 0, looks, handle, rc, failed = 0;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s <rc-file> [periods]\n", argv[0]);
        return 2;
    }
    if (argc == 3) periods = atoi(argv[2]);
    if (periods < 1) periods = 1;

    rc = qx512m_open_shm(SERVER, argv[1], -1);
    if (rc != QX_OK) {
        printf("%s", clinit_result(rc));
        return 1;
    }
    handle = qx512m_open_auftr(SERVER, 2 * WORDS, TIMEOUT_S);
    if (handle < 0) {
        printf("no job handle: %s\n", qx_errortext(handle, 0, 0));
        qx512m_close_shm(SERVER, TIMEOUT_S);
        return 1;
    }

    /* The buffer must stay valid while the poll runs. Time-out 0: the
       control calls never give up on a quiet poll by themselves. */
    rc = qxm_poll(SERVER, (unsigned char)handle, words, 'D', DB, 0, WORDS, 255, 15, CPU, 0,
                  &status, &kstatus, POLL_MS);
    if (rc != QX_OK) {
        printf("poll not started: %s\n", qx_errortext(rc, status, kstatus));
        qx512m_close_shm(SERVER, TIMEOUT_S);
        return 1;
    }

    /* Bounded: a period that never comes ends the program after a while. */
    for (looks = 0; seen < periods && looks < periods * 100; looks++) {
        rc = qxm_control2(SERVER, (unsigned char)handle, &kind, &status, &kstatus, LOOK_MS);
        if (rc == QX_CONTROL_POLLED) {
            seen++;
            printf("period %d: DW 0 = 0x%04X\n", seen, words[0]);
        } else if (rc < 0) {
            /* QX_RET_POLL_FAILED is one bad period; the poll goes on. Others end it. */
            printf("poll: %d %s\n", rc, qx_errortext(rc, status, kstatus));
            if (rc != QX_RET_POLL_FAILED) {
                failed = 1;
                break;
            }
        }
    }
    if (seen < periods) failed = 1;

    /* Closing the handle ends the poll. */
    qx512m_close_shm(SERVER, TIMEOUT_S);
    printf(failed ? "FAILED\n" : "poll followed\n");
    return failed ? 1 : 0;
}
