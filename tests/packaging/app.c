/* Built against the unpacked packages: writes and reads back four bytes
   of DB 10 through the simulator named by the rc-file argv[1]. */
#include <stdio.h>
#include <string.h>
#include "qx7_client.h"

int main(int argc, char **argv)
{
    const unsigned char in[4] = {0x12, 0x34, 0x56, 0x78};
    unsigned char out[4] = {0, 0, 0, 0};
    char v[8];
    int h, rc;
    if (argc != 2) return 2;
    rc = qx7m_open_shm(0, argv[1], -1);
    if (rc != QX_OK) {
        printf("open_shm: %s\n", qx7_errortext_en(rc));
        return 1;
    }
    h = qx7m_open_task(0, 10);
    if (h < 0) {
        printf("open_task: %s\n", qx7_errortext_en(h));
        return 1;
    }
    rc = qx7m_write(0, (unsigned char)h, in, 'D', 10, 0, 4, 0, 10);
    if (rc != QX_WRITE_OK) {
        printf("write: %s\n", qx7_errortext_en(rc));
        return 1;
    }
    rc = qx7m_fetch(0, (unsigned char)h, out, 'D', 10, 0, 4, 0, 10);
    if (rc != QX7M_FETCH_OK || memcmp(in, out, sizeof in) != 0) {
        printf("fetch: %s\n", qx7_errortext_en(rc));
        return 1;
    }
    qx7m_close_shm(0, 5);
    printf("%s %s\n", qx_version(v), qx7_errortext_en(QX_RET_FETCH_DONE));
    return 0;
}
