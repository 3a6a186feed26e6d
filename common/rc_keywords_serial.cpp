// Serial line, 3964R and RK 512 keywords. Every server checks and stores
// them the same way, so one rc-file serves all servers; only the serial
// servers act on the values.
#include <climits>
#include <cstdio>
#include <cstring>

#include "log.h"
#include "rc_handlers.h"

// Keeps the settings of the serial line and the handlers that check and store them. Each handler
// tests its argument before it writes, so a refused line leaves the earlier value in force. Number
// and switch keywords go through the shared helpers of the reader, while BAUD, PARITY and FLOW
// compare with their own accepted words or values. The three times depend on each other: QVZ is
// checked against ZVZ and BWZ against QVZ, which makes the order of their lines matter.
int rc_baud = 9600;
char rc_parity = 'E';
char rc_flow = 'N';
int rc_zvz = 220;
int rc_qvz = 2000;
int rc_bwz = 4000;
int rc_mmode = 0;
int rc_tds = 6;
int rc_tdr = 6;
bool rc_bcc = true;
bool rc_mpi2qx = false;
bool rc_enable_db0 = false;

void rc_reset_serial()
{
    // A setting added above needs its start value here too, or it would survive rc_settings_reset.
    rc_baud = 9600;
    rc_parity = 'E';
    rc_flow = 'N';
    rc_zvz = 220;
    rc_qvz = 2000;
    rc_bwz = 4000;
    rc_mmode = 0;
    rc_tds = 6;
    rc_tdr = 6;
    rc_bcc = true;
    rc_mpi2qx = false;
    rc_enable_db0 = false;
}

int rc_kw_baud(const rc_parsed_line& line)
{
    static const long speeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    const char* v = line.arg(1);
    if (!v) return rc_error(&line, line.keyword(), nullptr, nullptr);
    long n = rc_number(v);
    bool known = false;
    // The speed must equal a list entry; 9601 is refused, not rounded.
    for (long s : speeds) known = known || s == n;
    if (!known) return rc_error(&line, line.keyword(), nullptr, v);
    rc_baud = static_cast<int>(n);
    rc_echo_number("Baudrate", n, "");
    return 0;
}

int rc_kw_parity(const rc_parsed_line& line)
{
    // Long and short words share one code, so the rest of the program compares a single character.
    static const struct {
        const char* word;
        char code;
    } names[] = {{"EVEN", 'E'}, {"E", 'E'}, {"ODD", 'O'}, {"O", 'O'}, {"NONE", 'N'}, {"N", 'N'}};
    const char* v = line.arg(1);
    for (const auto& p : names) {
        if (v && std::strcmp(v, p.word) == 0) {
            rc_parity = p.code;
            rc_echo_on_debug("Parity", nullptr, v);
            return 0;
        }
    }
    return rc_error(&line, line.keyword(), nullptr, v);
}

int rc_kw_flow(const rc_parsed_line& line)
{
    const char* v = line.arg(1);
    bool on = false;
    if (!rc_on_off(v, &on)) return rc_error(&line, line.keyword(), nullptr, v);
    rc_flow = on ? 'Y' : 'N';
    rc_echo_on_debug("Flow control", nullptr, v);
    return 0;
}

int rc_kw_zvz(const rc_parsed_line& line)
{
    return rc_int_keyword(line, 1, INT_MAX, &rc_zvz, "ZVZ", "ms");
}

// QVZ and BWZ must exceed the time in force when their line is read.
static int time_above(const rc_parsed_line& line, int floor, const char* what, const char* other, int* dst,
                      const char* label)
{
    long n = 0;
    if (rc_int_arg(line, 1, INT_MAX, &n) != 0) return -1;
    // Equal times are refused as well. With ZVZ at its start value 220, "QVZ 220" fails and "QVZ
    // 221" passes.
    if (n <= floor) return rc_error(&line, what, "than", other);
    *dst = static_cast<int>(n);
    rc_echo_number(label, n, "ms");
    return 0;
}

int rc_kw_qvz(const rc_parsed_line& line)
{
    // To go below the start values, ZVZ must come first: "ZVZ 100" and then "QVZ 200" is good, but
    // "QVZ 200" read first is tested against 220 and refused.
    return time_above(line, rc_zvz, "QVZ must be greater", "ZVZ", &rc_qvz, "QVZ");
}

int rc_kw_bwz(const rc_parsed_line& line)
{
    // The same holds here: "BWZ 1000" needs a line such as "QVZ 500" before it, as the start value
    // of QVZ is 2000.
    return time_above(line, rc_qvz, "BWZ must be greater", "QVZ", &rc_bwz, "BWZ");
}

int rc_kw_mmode(const rc_parsed_line& line)
{
    return rc_int_keyword(line, 0, 1, &rc_mmode, "Mastermode", "");
}

int rc_kw_tds(const rc_parsed_line& line)
{
    return rc_int_keyword(line, 1, INT_MAX, &rc_tds, "repetitions of Sending", "");
}

int rc_kw_tdr(const rc_parsed_line& line)
{
    return rc_int_keyword(line, 1, INT_MAX, &rc_tdr, "repetitions of Receiving", "");
}

int rc_kw_bcc(const rc_parsed_line& line)
{
    return rc_on_off_keyword(line, &rc_bcc, "BCC control sum");
}

int rc_kw_mpi2qx(const rc_parsed_line& line)
{
    return rc_on_off_keyword(line, &rc_mpi2qx, "MPI2QX");
}

int rc_kw_enable_db0(const rc_parsed_line& line)
{
    return rc_on_off_keyword(line, &rc_enable_db0, "enable DB0");
}
