/*
 * Judges one job's data-block number, start and length and yields a single code: db 300 with start
 * 3, count 4 gives RET_ODD_ADDRESS.
 */
#include "serial_job_limits.h"

#include "result_codes.h"

int serial_job_limits(int64_t db_nr, int64_t start, int64_t count)
{
    int code = 0;
    if (db_nr > 255) code = RET_BAD_DB;
    if (start % 2 != 0) code = RET_ODD_ADDRESS;
    if (count % 2 != 0) code = RET_ODD_LENGTH;
    if (start > 510 || start < 0) code = RET_BAD_START;
    if (count > 4096 || count < 0) code = RET_BAD_COUNT;
    if (start + count > 4096) code = RET_BEYOND_DB;
    return code;
}
