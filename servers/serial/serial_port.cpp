#include "serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line_trace.h"
#include "log.h"

namespace {

struct port_state {
    int fd = -1;
    char path[512] = "";
    termios saved{};
    termios working{};
    bool trace = false;
    int last_error = 0;
};
port_state port;

// Bytes read ahead from the source; handed out one by one.
uint8_t ahead[512];
int ahead_len = 0;
int ahead_pos = 0;

const serial_input_source* input = nullptr;

int64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

void sleep_for_ms(int64_t ms)
{
    if (ms <= 0) return;
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    nanosleep(&ts, nullptr);
}

// Waits on the descriptor, so a byte is taken the moment it arrives. A line
// that is gone (no descriptor after a failed reopen, a hang-up, end of file)
// has nothing to wait on: the time is slept instead, so every wait on the
// line still lasts as long as it should and never spins.
int device_read(uint8_t* buf, int n, int wait_ms)
{
    const int64_t wait = wait_ms < 0 ? 0 : wait_ms;
    const int64_t began = now_ms();
    if (port.fd >= 0) {
        pollfd p{port.fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(wait));
        if (r == 0 || (r < 0 && errno == EINTR)) return 0;
        if (r > 0 && (p.revents & POLLIN) != 0) {
            const ssize_t got = read(port.fd, buf, static_cast<size_t>(n));
            if (got > 0) return static_cast<int>(got);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        }
    }
    sleep_for_ms(began + wait - now_ms());
    return 0;
}

int source_read(uint8_t* buf, int n, int wait_ms)
{
    return input ? input->read(buf, n, wait_ms) : device_read(buf, n, wait_ms);
}

// Next byte within wait_ms, or -1.
int next_byte(int wait_ms)
{
    if (ahead_pos < ahead_len) return ahead[ahead_pos++];
    const int64_t deadline = now_ms() + (wait_ms > 0 ? wait_ms : 0);
    for (;;) {
        int64_t left = deadline - now_ms();
        int got = source_read(ahead, sizeof ahead, static_cast<int>(left < 0 ? 0 : left));
        if (got > 0) {
            ahead_len = got;
            ahead_pos = 1;
            return ahead[0];
        }
        if (now_ms() >= deadline) return -1;
    }
}

void trace_in_byte(uint8_t c, bool marked = false)
{
    if (port.trace) trace_byte(trace_in, c, marked);
}

void write_all(const uint8_t* buf, int n)
{
    if (port.fd < 0) return;
    int done = 0;
    // A line held back by flow control gets a bounded wait, then the rest is dropped.
    for (int waits = 0; done < n && waits < 2000;) {
        ssize_t w = write(port.fd, buf + done, static_cast<size_t>(n - done));
        if (w > 0) {
            done += static_cast<int>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return;
        pollfd p{port.fd, POLLOUT, 0};
        poll(&p, 1, 1);
        ++waits;
    }
}

void build_working_settings(int baud, char parity, char flow)
{
    termios t = port.saved;
    t.c_iflag = INPCK | PARMRK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CSIZE | CSTOPB | PARENB | PARODD | HUPCL | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    const speed_t code = serial_speed_code(baud);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    if (parity == 'E') t.c_cflag |= PARENB;
    if (parity == 'O') t.c_cflag |= PARENB | PARODD;
    if (flow == 'Y') t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    port.working = t;
}

void drop_read_ahead()
{
    ahead_len = ahead_pos = 0;
}

// Waits until the output has left the line, but no longer than a line held
// back by flow control could ever excuse: a blocked line must not hold the
// server for good.
void drain_output()
{
    if (port.fd < 0) return;
    for (int k = 0; k < 3000; ++k) {
        int queued = 0;
        if (ioctl(port.fd, TIOCOUTQ, &queued) != 0 || queued <= 0) {
            tcdrain(port.fd);  // the last character in the shift register
            return;
        }
        pollfd p{port.fd, 0, 0};
        poll(&p, 1, 1);
    }
}

// Whatever way the process ends after the port was set up, its settings go back.
void close_at_exit() { serial_close(); }

}  // namespace

unsigned serial_speed_code(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

int serial_open(const char* path, int baud, char parity, char flow, int trace)
{
    std::printf("Trying to open %s ... ", path);
    std::fflush(stdout);
    int fd = open(path, O_RDWR | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Cannot open this device.");
        return -1;
    }
    std::snprintf(port.path, sizeof port.path, "%s", path);
    std::printf("Success.\n");
    std::printf("Trying to read line mode of %s ... ", path);
    std::fflush(stdout);
    if (tcgetattr(fd, &port.saved) != 0) {
        std::fprintf(stderr, "Cannot read this device'ss line mode.");
        close(fd);
        return -1;
    }
    std::printf("Success.\n");
    build_working_settings(baud, parity, flow);
    std::printf(" Line discipline is %x\n", static_cast<unsigned>(port.working.c_line));
    std::printf(" New c_cflag is %x\n", static_cast<unsigned>(port.working.c_cflag));
    std::printf("Trying to set new line mode for %s ... ", path);
    std::fflush(stdout);
    if (tcsetattr(fd, TCSANOW, &port.working) != 0) {
        std::fprintf(stderr, "Cannot set new tty line mode\n");
        close(fd);
        return -1;
    }
    std::printf("Success.\n");
    std::fflush(stdout);
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(close_at_exit) == 0;
    port.fd = fd;
    port.last_error = 0;
    drop_read_ahead();
    port.trace = trace == 1 && trace_start();
    // The trace is a help for the operator at a terminal; a server started
    // without one (a service) serves its line all the same.
    if (trace == 1 && !port.trace)
        log_printf('T', "IODEBUG ON: no terminal for the line trace, going on without it\n");
    return 0;
}

bool serial_is_open() { return port.fd >= 0; }

void serial_close()
{
    if (port.fd >= 0) {
        drain_output();
        tcsetattr(port.fd, TCSANOW, &port.saved);
        close(port.fd);
        port.fd = -1;
    }
    drop_read_ahead();
    if (port.trace) trace_end();
    port.trace = false;
}

void serial_reopen()
{
    if (port.fd >= 0) close(port.fd);
    drop_read_ahead();
    // Non-blocking as at the first open: a write into a line stopped by flow
    // control must not block the server.
    port.fd = open(port.path, O_RDWR | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (port.fd >= 0) tcsetattr(port.fd, TCSANOW, &port.working);
}

int serial_read_char(int timeout_ms)
{
    int c = next_byte(timeout_ms);
    if (c < 0) {
        if (port.last_error != 0) return port.last_error;
        port.last_error = serial_timeout;
        return serial_timeout;
    }
    if (c != 0xFF) {
        port.last_error = 0;
        trace_in_byte(static_cast<uint8_t>(c));
        return c;
    }
    int result = serial_mark_error;
    const int second = next_byte(1);
    if (second == 0xFF) {
        trace_in_byte(0xFF);
        port.last_error = 0;
        return 0xFF;
    }
    if (second >= 0) {
        const int third = next_byte(1);
        if (third >= 0) trace_in_byte(static_cast<uint8_t>(third), true);
        if (third >= 0 && second == 0x00) result = third == 0x00 ? serial_break : serial_parity;
    }
    port.last_error = result;
    return result;
}

void serial_write_char(uint8_t c)
{
    if (port.trace) trace_byte(trace_out, c);
    write_all(&c, 1);
}

int serial_write_block(const uint8_t* buf, int n)
{
    if (n <= 0) return 0;
    if (port.trace)
        for (int k = 0; k < n; ++k) trace_byte(trace_out, buf[k]);
    write_all(buf, n);
    drain_output();
    return 0;
}

void serial_flush_input()
{
    drop_read_ahead();
    if (port.fd >= 0) tcflush(port.fd, TCIFLUSH);
}

void serial_send_break()
{
    if (port.fd < 0) return;
    drain_output();
    drop_read_ahead();
    tcflush(port.fd, TCIOFLUSH);
    tcsendbreak(port.fd, 0);
}

void serial_set_input_source(const serial_input_source* source)
{
    input = source;
    drop_read_ahead();
    port.last_error = 0;
}
