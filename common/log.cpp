// Log call, log file and the time functions of the servers.
#include "log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "text_util.h"

char server_name[50] = "";
unsigned log_to_stdout = 1;
bool log_to_file = false;
char log_file_name[1024] = "";
int Debuglevel = 0;

namespace {

FILE* log_file = nullptr;

constexpr const char* log_marker = " ++++++ ";
constexpr const char* blank_time_column = "                       ";  // 23
constexpr const char* bad_time_column = "xxxxxxxxxxxxxxxxxxxxxxxx";  // 24

}  // namespace

void log_set_server_name(const char* program)
{
    copy_bounded(server_name, program ? program : "", sizeof server_name);
    size_t n = strlen(server_name);
    while (n < 13)
        server_name[n++] = ' ';
    server_name[n] = '\0';
}

void log_time_stamp(char out[24])
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    if (!localtime_r(&now.tv_sec, &local)) {
        copy_bounded(out, "0000.00.00-00:00:00.000", 24);
        return;
    }
    char date[24];
    if (strftime(date, sizeof date, "%Y.%m.%d-%H:%M:%S", &local) == 0)
        date[0] = '\0';
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%s.%03i", date, static_cast<int>(now.tv_nsec / 1000000));
    copy_bounded(out, stamp, 24);
}

void log_printf(int letter, const char* format, ...)
{
    char message[log_message_size];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts an overlong message at the buffer's size.
    if (vsnprintf(message, sizeof message, format, args) < 0)
        message[0] = '\0';
    va_end(args);

    const char* line_break = (letter == 'S' || letter == 'T') ? "\n" : "";
    char stamp[24];
    const char* time_column;
    switch (letter) {
    case 'T':
    case 't':
        log_time_stamp(stamp);
        time_column = stamp;
        break;
    case 'S':
    case 's':
        time_column = blank_time_column;
        break;
    case 'B':
        time_column = "";
        break;
    default:
        time_column = bad_time_column;
        break;
    }
    bool marked = letter == 'S' || letter == 'T' || letter == 's' || letter == 't';
    char marker[64] = "";
    if (marked)
        snprintf(marker, sizeof marker, "%s%s", log_marker, server_name);

    if (log_to_file && log_file) {
        fprintf(log_file, "%s%s%s %s", line_break, time_column, marker, message);
        fflush(log_file);
    }
    if (log_to_stdout) {
        fprintf(stdout, "%s%s %s", line_break, marker, message);
        fflush(stdout);
    }
}

namespace {

// The log file for appending: never through a symbolic link at its last
// component, only a regular file (a server run as root must not append to
// whatever a planted link or FIFO in /tmp points at), created 0644 when
// missing. Null with a reason for the operator where one is worth telling.
FILE* open_log_file(const char* name, const char** reason)
{
    *reason = nullptr;
    // Non-blocking, so that a FIFO without a reader cannot hold the start.
    const int fd = open(name, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == ELOOP) *reason = "is a symbolic link";
        if (errno == EISDIR) *reason = "is a directory";
        if (errno == ENXIO) *reason = "is not a regular file";
        return nullptr;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *reason = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, O_APPEND);
    FILE* f = fdopen(fd, "a+");
    if (!f) close(fd);
    return f;
}

}  // namespace

void log_open(const char* name)
{
    if (!name || strlen(name) <= 1)
        return;
    const char* reason = nullptr;
    FILE* f = open_log_file(name, &reason);
    if (!f) {
        log_printf('T', "%s  unable to open the logfile, return to 'stdout'\n", server_name);
        if (reason)
            log_printf('s', "   \"%s\" %s\n", name, reason);
        return;
    }
    if (log_file)
        fclose(log_file);
    log_file = f;
    if (name != log_file_name)
        copy_bounded(log_file_name, name, sizeof log_file_name);
    log_to_file = true;
    // The counter is unsigned: a repeated open must not wrap it round.
    if (log_to_stdout > 0)
        --log_to_stdout;
}

void log_reset()
{
    if (log_file)
        fclose(log_file);
    log_file = nullptr;
    log_to_file = false;
    log_to_stdout = 1;
    log_file_name[0] = '\0';
}

int plc_clock_time(time_t seconds, int mode, struct tm* out)
{
    if (mode == 1) {
        if (!localtime_r(&seconds, out))
            return -1;
        if (out->tm_isdst > 0) {
            // The hour comes off the civil time itself: converting the
            // instant an hour earlier again would land in standard time's
            // own past during the first hour after the spring switch.
            seconds += out->tm_gmtoff - 3600;
            if (!gmtime_r(&seconds, out))
                return -1;
        }
        return 0;
    }
    if (mode == 2)
        return localtime_r(&seconds, out) ? 0 : -1;
    seconds += mode;
    return gmtime_r(&seconds, out) ? 0 : -1;
}

namespace {
uint8_t bcd(int value)
{
    value %= 100;
    if (value < 0)
        value += 100;
    return static_cast<uint8_t>((value / 10) << 4 | value % 10);
}
}  // namespace

void plc_clock_encode(uint8_t* out, const struct tm& t, int ms)
{
    if (ms < 0 || ms > 999)
        ms = 0;
    out[0] = bcd(t.tm_year + 1900);
    out[1] = bcd(t.tm_mon + 1);
    out[2] = bcd(t.tm_mday);
    out[3] = bcd(t.tm_hour);
    out[4] = bcd(t.tm_min);
    out[5] = bcd(t.tm_sec);
    out[6] = static_cast<uint8_t>((ms / 100) << 4 | (ms / 10) % 10);
    out[7] = static_cast<uint8_t>((ms % 10) << 4 | ((t.tm_wday % 7 + 7) % 7 + 1));
}

int plc_clock_bcd(uint8_t* out, int mode)
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return -1;
    tm t{};
    if (plc_clock_time(now.tv_sec, mode, &t) != 0)
        return -1;
    plc_clock_encode(out, t, static_cast<int>(now.tv_nsec / 1000000));
    return 0;
}
