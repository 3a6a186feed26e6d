// qx_plc_rk512: plays a PLC (or an MPI adapter with its CPUs) that answers
// RK 512 command telegrams over 3964R, on a pseudo-terminal whose slave
// side the server opens as its port. Misbehaves on demand (--fault).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gnu_long_options.h"
#include "frame3964.h"
#include "plc_line.h"
#include "plc_memory.h"
#include "plc_options.h"
#include "rk512_emulator.h"

namespace rk512_emulator {
namespace {

volatile sig_atomic_t stop_requested = 0;
void on_stop(int) { stop_requested = 1; }

FILE* log_file = nullptr;

void log_bytes(const char* tag, const std::vector<uint8_t>& b)
{
    if (!log_file) return;
    std::fprintf(log_file, "%s", tag);
    for (uint8_t c : b) std::fprintf(log_file, " %02X", c);
    std::fprintf(log_file, "\n");
    std::fflush(log_file);
}

void log_text(const char* text)
{
    if (!log_file) return;
    std::fprintf(log_file, "%s\n", text);
    std::fflush(log_file);
}

int64_t now_s()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

struct emulator {
    plc_options opt;
    plc_line line;
    plc_memory memory;
    int stx_seen = 0;
    int telegrams = 0;
    int reaction_tries = 0;
    bool pending_stx = false;

    bool hits(fault_kind k, int n) const { return fault_hits(opt, k, n); }

    // The server won the conflict (or never saw it): a stray telegram of ours.
    void play_conflict()
    {
        // The stray telegram goes out with its STX, as every telegram of ours
        // does (plc_line::send_telegram): a server that yields reads it within
        // its ZVZ, one that insists drains it.
        const uint8_t stray[] = {0x00, 0x00, 0x00, 0x00};
        std::vector<uint8_t> block = {ch_stx};
        block.insert(block.end(), stray, stray + 4);
        block.push_back(ch_dle);
        block.push_back(ch_etx);
        if (opt.bcc) block.push_back(frame_bcc(stray, 4));
        line.write_bytes(block.data(), static_cast<int>(block.size()));
        const int c = line.read_byte(1000);
        if (c == ch_stx) {
            pending_stx = true;  // the server insists: its STX comes next
            log_text("CONFLICT LOST");
            return;
        }
        if (c != ch_dle) return;
        log_text("CONFLICT WON");
        line.read_byte(1000);
    }

    void answer(plc_reaction r)
    {
        if (hits(fault_kind::no_reaction, telegrams)) return;
        if (hits(fault_kind::error_number, telegrams))
            r.bytes = {r.bytes.empty() ? uint8_t{0} : r.bytes[0], 0, 0, static_cast<uint8_t>(opt.error_number)};
        if (hits(fault_kind::wrong_length, telegrams)) r.bytes.insert(r.bytes.end(), {0, 0});
        if (hits(fault_kind::noise, telegrams)) {
            const uint8_t noise[] = {0x55, 0xAA, 0x10};
            line.write_bytes(noise, 3);
        }
        if (opt.reaction_delay_ms > 0) usleep(static_cast<useconds_t>(opt.reaction_delay_ms) * 1000);
        for (int attempt = 0; attempt < 6; ++attempt) {
            ++reaction_tries;
            if (hits(fault_kind::too_long, reaction_tries)) {
                line.send_telegram(std::vector<uint8_t>(700, 0x00), {});
                return;
            }
            plc_line::send_faults f;
            f.wrong_bcc = hits(fault_kind::bad_bcc, reaction_tries);
            f.cut_short = hits(fault_kind::cut_short, reaction_tries);
            const plc_line::sent s = line.send_telegram(r.bytes, f);
            if (s == plc_line::sent::acknowledged) return;
            if (s == plc_line::sent::yielded) {
                // The server starts a telegram of its own: this reaction is dropped.
                log_text("REACTION DROPPED");
                pending_stx = true;
                return;
            }
        }
    }

    void serve_stx()
    {
        ++stx_seen;
        if (hits(fault_kind::no_dle, stx_seen)) return;
        if (hits(fault_kind::conflict, stx_seen)) {
            play_conflict();
            return;
        }
        line.put(ch_dle);
        std::vector<uint8_t> tel, wire;
        const bool good = line.receive_block(&tel, &wire);
        // Every log line is written after the answer it follows: the server
        // waits only its QVZ for the answer, and a log write may be slow.
        if (!good) {
            line.put(ch_nak);
            log_bytes("WIRE", wire);
            log_text("BAD BLOCK");
            return;
        }
        if (hits(fault_kind::nak, stx_seen)) {
            line.put(ch_nak);
            log_bytes("WIRE", wire);
            log_text("NAK");
            return;
        }
        line.put(ch_dle);
        log_bytes("WIRE", wire);
        log_bytes("TEL", tel);
        ++telegrams;
        plc_reaction r = memory.react(tel.data(), static_cast<int>(tel.size()));
        if (r.cpu_selected) {
            char text[32];
            std::snprintf(text, sizeof text, "CPU %d", r.cpu);
            log_text(text);
        }
        answer(r);
    }

    void run()
    {
        const int64_t end = now_s() + opt.lifetime_s;
        while (!stop_requested && now_s() < end) {
            int c = pending_stx ? ch_stx : line.read_byte(100);
            pending_stx = false;
            if (c == ch_stx) serve_stx();
        }
    }
};

}  // namespace
}  // namespace rk512_emulator

int rk512_emulator_main(int argc_given, char** argv_given)
{
    // "--name=value" is read as "--name value".
    gnu_long_options gnu(argc_given, argv_given);
    const int argc = gnu.argc();
    char** argv = gnu.argv();
    using namespace rk512_emulator;
    plc_options opt;
    if (!parse_plc_options(argc, argv, &opt)) return 2;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    const char* slave_name = ptsname(master);
    // Held open so that the server's close and reopen never hang the line up.
    int held = open(slave_name, O_RDWR | O_NOCTTY);
    if (held < 0) {
        std::perror(slave_name);
        return 1;
    }
    termios t;
    tcgetattr(held, &t);
    cfmakeraw(&t);
    tcsetattr(held, TCSANOW, &t);
    if (!opt.log.empty()) log_file = std::fopen(opt.log.c_str(), "a");

    struct sigaction sa{};
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    if (!opt.link.empty()) {
        unlink(opt.link.c_str());
        if (symlink(slave_name, opt.link.c_str()) != 0) {
            std::perror(opt.link.c_str());
            return 1;
        }
    }
    std::printf("%s\n", slave_name);
    std::fflush(stdout);

    emulator e{opt, plc_line(master, opt.bcc), plc_memory(opt.mpi, opt.db_sizes)};
    e.run();
    if (!opt.link.empty()) unlink(opt.link.c_str());
    close(held);
    close(master);
    return 0;
}
