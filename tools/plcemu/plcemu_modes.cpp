/*
 * Ties each mode name of qx_plcemu to an emulator's entry function, the options put before the
 * user's, and a usage text. The program's main looks its first argument up here, builds an
 * argument list from the mode name, the row's defaults and the user's options, and calls the row's
 * function with it. Everything is constant data with static storage, so the pointers handed out
 * stay valid until the program ends. Both lists main walks, the table and each row's defaults,
 * have no count and end at a null.
 */
#include "plcemu_modes.h"

#include "as511_plc_main.h"
#include "fetch_write_emulator.h"
#include "rk512_emulator.h"
#include "s7_plc_main.h"

namespace {

// A mode without defaults still needs a list holding the closing null. The program's main reads
// the first element without testing the list pointer, so a null pointer in the row would crash it.
const char* const no_defaults[] = {nullptr};
// The serial emulators stop on their own after a while, which suits tests;
// as a tool they run until they are stopped.
const char* const rk512_defaults[] = {"--lifetime", "31536000", nullptr};
// Option and value are separate elements because each becomes one argv entry. 31536000 seconds are
// 365 days of 86400 seconds. With "as511 --seconds 5" the emulator gets --seconds 31536000
// --seconds 5, and the later one counts.
const char* const as511_defaults[] = {"--seconds", "31536000", nullptr};

// Printed when --help or -h stands anywhere after the mode name, before the emulator is entered.
// By the fill formula, byte 40 of DB 3 is 7 * 40 + 3 = 283, cut to one byte 27 (0x1B).
const char fetch_write_usage[] =
    "usage: qx_plcemu fetch-write [--address A] [--port N] [--port-file F] [--db N:SIZE]...\n"
    "                             [--s7] [--log F] [fault knobs]\n"
    "A communication processor with TCP native fetch/write: write requests on port N,\n"
    "fetch requests on port N+1. Prints \"PORT N\" once both listen.\n"
    "  --address A      IPv4 address to listen on (127.0.0.1)\n"
    "  --port N         write port; 0 or none: any free pair N, N+1\n"
    "  --port-file F    write N to F once both ports listen\n"
    "  --db N:SIZE      DB N (0..255) with SIZE bytes (1..65536); once one is named,\n"
    "                   only the named DBs exist. Default: DB 0..255, 65536 bytes each\n"
    "  --s7             the start field counts bytes (S7) instead of data words (S5)\n"
    "  --log F          one line per connection and request appended to F\n"
    "  --fault refuse|error|malformed|wrong-opcode|silent|close-mid|trickle|extra-data|reset\n"
    "  --fault-value N  error number, trickle pause in ms or extra bytes\n"
    "  --fault-side fetch|write|both   --fault-count N (requests hit; -1 all)\n"
    "Byte i of DB n starts as (7 * i + n) & 0xFF. Stops on SIGINT or SIGTERM.\n";

// Two rows of the table share this text, so its first line names both modes. The term i >> 8 keeps
// the pattern from repeating every 256 bytes: in DB 1, byte 0 is 1 and byte 256 is 2.
const char s7_usage[] =
    "usage: qx_plcemu rfc1006|s7 [--address A] [--port N] [--db N:SIZE]... [--trace F]\n"
    "                            [--word-start] [fault knobs]\n"
    "A PLC with RFC 1006 (ISO on TCP): fetch/write telegrams in DT TPDUs and S7\n"
    "communication (setup, read var, write var), both on every connection.\n"
    "Prints \"ready N\" once listening.\n"
    "  --address A      IPv4 address to listen on (127.0.0.1)\n"
    "  --port N         port (102); 0: any free port\n"
    "  --db N:SIZE      DB N (0..65535) with SIZE bytes (1..65536); no DB exists unless named\n"
    "  --trace F        one line per event appended to F\n"
    "  --word-start     fetch/write start counts data words (S5), not bytes (S7)\n"
    "  knobs: --tpdu N --cc-calling-off --cc-called-off --cc-class HEX --cc-extra-param\n"
    "         --cc-not-tpkt --pdu-max N --pdu-offer N --setup-extra N --answer-type HEX\n"
    "         --item-rc HEX --wrong-ref --short-read N --short-data N --answer-tpdu N\n"
    "         --fw-error HEX --split N --close-after N --mute-after N --empty-dts MS\n"
    "         --answer-pause MS\n"
    "Byte i of DB n starts as (7 * i + (i >> 8) + n) & 0xFF. Standard input takes\n"
    "\"dump N\" (prints \"db N HEX\") and \"quit\". Stops on SIGINT or SIGTERM.\n";

// The lifetime default described here comes from rk512_defaults, so text and list must change
// together. By the fill formula, byte 2 of DB 10 of CPU 1 is 16 + 10 + 14 = 40 (0x28).
const char rk512_usage[] =
    "usage: qx_plcemu rk512 [--link PATH] [--db N:SIZE]... [--mpi] [--no-bcc] [--log F]\n"
    "                       [--lifetime S] [fault knobs]\n"
    "A PLC with RK 512 over 3964R on a pseudo-terminal it creates; the first line\n"
    "of its output is the slave side's path, the port a server opens.\n"
    "  --link PATH      also make PATH a symbolic link to the slave side\n"
    "  --db N:SIZE      DB N (0..255) with SIZE bytes (1..4608); once one is named,\n"
    "                   only the named DBs exist. Default: every DB, 4608 bytes\n"
    "  --mpi            play an MPI adapter with CPUs behind it\n"
    "  --no-bcc         3964 without the block check character\n"
    "  --log F          the telegrams appended to F\n"
    "  --lifetime S     stop after S seconds (default: run until stopped)\n"
    "  --fault no-dle|nak|conflict|no-reaction|bad-bcc|error|wrong-length|short|noise|long\n"
    "  --fault-from N --fault-count N --error-number N --reaction-delay MS\n"
    "Byte i of DB n of CPU c starts as (16 * c + n + 7 * i) & 0xFF. Stops on SIGINT or SIGTERM.\n";

// Sizes count words here, not bytes as in the other modes: --db 10:100 means 200 bytes of data,
// with a reported block length of 105 unless LENGTH is given.
const char as511_usage[] =
    "usage: qx_plcemu as511 [--cpu N] [--db N:WORDS[:ADDR[:LENGTH]]]... [--dx ...]\n"
    "                       [--log] [--seconds S] [fault knobs]\n"
    "An S5 PLC's programming port (AS511) on a pseudo-terminal it creates; it prints\n"
    "the slave side's path, then \"ready\".\n"
    "  --cpu N          the CPU code in the system answer (7)\n"
    "  --db N:WORDS[:ADDR[:LENGTH]]   DB N (0..255) of WORDS data words (up to 4096)\n"
    "                   at block address ADDR; LENGTH: block length reported (WORDS + 5)\n"
    "  --dx ...         a DX block, likewise. No block exists unless named\n"
    "  --log            one line per request on standard output\n"
    "  --seconds S      stop after S seconds (default: run until stopped)\n"
    "  knobs: --silent --nak --dle-nak --cut N --extra N --no-end --faulty-db N\n"
    "         --bad-system --bad-block --move DB:ADDR:AFTER_READS\n"
    "Byte i of block n starts as (n + i) & 0xFF. Stops on SIGTERM.\n";

// Each row follows the field order of plcemu_mode: name, entry function, defaults, usage. New rows
// go before the all-null one, which ends every walk over the table. Names must differ, since the
// search stops at the first match.
const plcemu_mode modes[] = {
    {"fetch-write", fetch_write_emulator_main, no_defaults, fetch_write_usage},
    {"rfc1006", s7_plc_main, no_defaults, s7_usage},
    {"s7", s7_plc_main, no_defaults, s7_usage},
    {"rk512", rk512_emulator_main, rk512_defaults, rk512_usage},
    {"as511", as511_plc_main, as511_defaults, as511_usage},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Gives the first row; a caller steps on until it meets a null name.
const plcemu_mode* plcemu_modes() { return modes; }

// The whole name must match, with the same case: "s7" is found, "S7" and "rk" are not.
const plcemu_mode* find_plcemu_mode(std::string_view name)
{
    // The null name is tested before the comparison, because comparing a string_view with a null
    // pointer is undefined.
    for (const plcemu_mode* m = modes; m->name; ++m)
        if (name == m->name) return m;
    // The program's main turns null into its "unknown mode" message and exit status 2.
    return nullptr;
}

// Goes to standard error when the mode is lacking or unknown, and to standard output when help was
// asked for.
const char* plcemu_usage()
{
    // The modes are written out by hand here, not taken from the table, so a new row needs a line
    // here too.
    return "usage: qx_plcemu fetch-write|rfc1006|s7|rk512|as511 [options]\n"
           "       qx_plcemu MODE --help\n"
           "       qx_plcemu --version\n"
           "Plays a PLC for qxtcp_server, qx512_server or qx511_server:\n"
           "  fetch-write  a communication processor with TCP native fetch/write\n"
           "  rfc1006, s7  a PLC with RFC 1006 fetch/write and S7 communication\n"
           "  rk512        a PLC with 3964R/RK 512 on a pseudo-terminal\n"
           "  as511        an S5 PLC's programming port (AS511) on a pseudo-terminal\n"
           "Data blocks: --db N:SIZE in every mode (as511: N:WORDS); --name=value\n"
           "is read as --name value.\n";
}
