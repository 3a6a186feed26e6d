// Draws the trace of a scripted mark sequence 0xFF 0x00 0x41 and a plain
// byte 0x42 as the port layer reads them, on a pseudo-terminal port of its
// own, then waits to be looked at (at most 30 s).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "serial_port.h"

namespace {

const uint8_t script[] = {0xFF, 0x00, 0x41, 0x42};
size_t pos = 0;

int script_read(uint8_t* buf, int n, int)
{
    int k = 0;
    for (; k < n && pos < sizeof script; ++k) buf[k] = script[pos++];
    return k;
}

const serial_input_source scripted = {script_read};

}  // namespace

int main()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
    if (serial_open(ptsname(master), 9600, 'E', 'N', 1) != 0) return 1;
    serial_set_input_source(&scripted);
    const int a = serial_read_char(20);
    const int b = serial_read_char(20);
    if (a != serial_parity || b != 0x42) return 2;
    sleep(30);
    serial_close();
    return 0;
}
