/*
 * Stamps each message with the local time to the millisecond, then writes prefix, text and newline
 * under one lock, so that lines from two threads never mix.
 */
#include "bridge_log.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {
std::mutex log_mutex;  // both threads log
}

void bridge_log(const char* format, ...)
{
    timeval tv {};
    gettimeofday(&tv, nullptr);
    struct tm t {};
    localtime_r(&tv.tv_sec, &t);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d.%02d.%02d-%02d:%02d:%02d.%03d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    // The stamp is taken before the lock, so neighbouring lines can be slightly out of time order.
    std::lock_guard<std::mutex> lock(log_mutex);
    std::printf("%s qx_mqtt: ", stamp);
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::printf("\n");
    std::fflush(stdout);
}
