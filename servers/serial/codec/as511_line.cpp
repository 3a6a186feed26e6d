/*
 * Reads the monotonic clock, so wall-clock jumps cannot disturb deadlines.
 */
#include "as511_line.h"

#include <time.h>

int64_t as511_steady_now_ms(void*)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
