/*
 * Draws a server's shared segment on a curses screen and turns keys into page changes or a
 * shutdown request. Each pass redraws the live rows from the segment, then asks for one key and
 * pauses. The snapshot rows work by a handshake over snap_nr: the screen stores -1 once it has
 * used an answer and draws these rows again only when a number of 0 or more stands there. The
 * fixed texts are drawn once, before the loop, so the passes have to leave their places alone.
 */
#include "monitor_screen.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "monitor_rows.h"
#include "monitor_segment.h"
#include "monitor_texts.h"
#include "qx_curses.h"

namespace {

// A pair number is the foreground plus 8 times the background: cyan 6 on blue 4 gives 6 + 32.
constexpr int pair_header = COLOR_CYAN + 8 * COLOR_BLUE;     // 38
constexpr int pair_highlight = COLOR_WHITE + 8 * COLOR_BLUE;  // 39
// The last start that still fills eight rows: draw_pass reads blocks first_block to first_block +
// 7, so a larger start would index past the array.
constexpr int first_block_max = shm_auftr_blocks_anz - 8;
constexpr useconds_t pass_pause_us = 200000;

struct screen_state {
    shm_segment* seg;
    WINDOW* win;
    int highlight;  // colour pair of active blocks, 0 without colours
    int first_block = 0;
    int spin = 0;
};

void draw_fixed(const screen_state& s, const monitor_config& cfg)
{
    char title[64];
    snprintf(title, sizeof title, "QX512-Monitor %s  (%s)", monitor_version, monitor_date);
    win_print_at(s.win, 0, 1, title, pair_header);
    win_print_at(s.win, 0, 50, "Device  : ", pair_header);
    win_print_at(s.win, 0, 60, cfg.target.port, pair_header);
    win_print_at(s.win, 1, 50, "Speed   : ", pair_header);
    win_print_at(s.win, 1, 60, cfg.baud[0] ? cfg.baud : "9600 (default)", pair_header);
    win_print_at(s.win, 21, 1, "KOMMANDOS: Ende Server (S), Ende Monitor (e), Ende beide (Q) ",
                 pair_highlight);
    win_print_at(s.win, 22, 1, "         : Seite vorblaettern (+), Seite zurueck (-) ",
                 pair_highlight);
}

void draw_spinners(screen_state& s)
{
    static const char left[4] = {'\\', '|', '/', '-'};
    static const char right[4] = {'/', '|', '\\', '-'};
    char text[7] = "( )( )";
    text[1] = left[s.spin];
    text[4] = right[s.spin];
    // Stays within 0..3, the index range of both tables.
    s.spin = (s.spin + 1) % 4;
    win_print_at(s.win, 3, 41, text, 0);
    wrefresh(s.win);
}

void draw_snapshot(const screen_state& s)
{
    shm_snapshot& snap = s.seg->snap;
    int nr = shm_load(snap.snap_nr);
    if (nr < 0) return;  // no new answer: the rows keep what they show
    auftr_block b = shm_read_block(snap.snap_block);
    WINDOW* w = s.win;
    win_print_at(w, 4, 5, "Auftragsnummer", 0);
    win_printf_at(w, 4, 22, s.highlight, "%4d", nr);
    win_printf_at(w, 4, 40, 0, "%8ld", static_cast<long>(b.count_base));
    win_printf_at(w, 5, 5, 0, "Leitungs-Status  %4x", b.status);
    win_printf_at(w, 5, 38, 0, "Kopplungs-Status %4x", b.kstatus);
    win_printf_at(w, 6, 5, 0, "Returnwert       %4d", b.retval);
    win_printf_at(w, 6, 38, 0, "Versuche Senden  %4d  Empfangen %4d", b.n_send_err, b.n_recv_err);
    win_printf_at(w, 7, 1, 0, "Total Senden  %8i Fehler %8i Empfangen %8i Fehler %8i", b.tot_send,
                  b.tot_send_err, b.tot_recv, b.tot_recv_err);
    win_printf_at(w, 8, 1, 0, "Alt:  Senden  %8i Fehler %8i Empfangen %8i Fehler %8i", b.old_send,
                  b.old_send_err, b.old_recv, b.old_recv_err);
    win_printf_at(w, 9, 5, 0, "DB %8i", b.db_nr);
    win_printf_at(w, 9, 20, 0, "DBB %7i", b.start);
    win_printf_at(w, 9, 35, 0, "Laenge %8i", b.count);
    // Comes last, after the block has been read and drawn; the next passes then leave these rows
    // alone until a new number is stored.
    shm_store(snap.snap_nr, -1);
}

void draw_status_row(const screen_state& s)
{
    for (int i = 0; i < shm_auftr_blocks_anz; ++i) {
        const auftr_block& b = s.seg->blocks[i];
        char c[2] = {monitor_command_char(shm_load(b.command)), '\0'};
        // Highlighting needs both the aktiv flag and a command that is not shown as '_'.
        bool active = shm_load(b.aktiv) != 0 && c[0] != '_';
        win_print_at(s.win, 10, i + 1, c, active ? s.highlight : 0);
    }
}

void draw_pass(screen_state& s)
{
    draw_spinners(s);
    // The cast makes the low byte signed, so a stored 0xFF shows as -1, not 255.
    win_printf_at(s.win, 3, 5, 0, "laufende Auftragsnummer   %4d",
                  static_cast<int8_t>(shm_load(s.seg->hdr.current_job)));
    draw_snapshot(s);
    draw_status_row(s);
    win_print_at(s.win, 11, 1,
                 "ANr Cmd Ret sa/ca/a CPU Data        cnt    KM    rCPU PTR   laeng Stat PID", 0);
    for (int r = 0; r < 8; ++r) {
        int nr = s.first_block + r;
        std::string row = monitor_block_row(nr, shm_read_block(s.seg->blocks[nr]));
        win_print_at(s.win, 12 + r, 0, row.c_str(), 0);
    }
    win_print_at(s.win, 23, 1, "Kommando: ", 0);
}

void redraw_all(WINDOW* w)
{
    // redrawwin marks the whole window as changed, so text that other programs wrote over the
    // terminal goes too.
    redrawwin(w);
    wrefresh(w);
}

}  // namespace

int monitor_run_screen(shm_segment* seg, const monitor_config& cfg)
{
    win_init();
    colour_init(COLOR_WHITE, COLOR_BLACK);
    screen_state s{seg, cur_win, 0};
    // Valid pair numbers end at COLOR_PAIRS - 1, so pair 39 needs at least 40 pairs; otherwise
    // active blocks look like the others.
    s.highlight = (has_colors() && COLOR_PAIRS > pair_highlight) ? pair_highlight : 0;
    win_clear_attr(s.win, COLOR_PAIR(colour_default_pair));
    draw_fixed(s, cfg);
    // Drops an answer left from earlier, so the snapshot rows stay empty until a new one arrives.
    shm_store(seg->snap.snap_nr, -1);

    for (;;) {
        draw_pass(s);
        int key = wgetch(s.win);
        if (key == ERR) {
            usleep(pass_pause_us);
            continue;
        }
        bool leave = false;
        switch (key) {
        // Pages move by eight but are clamped at both ends: '-' at block 3 gives max(-5, 0) = 0.
        case '+': s.first_block = std::min(s.first_block + 8, first_block_max); break;
        case '-': s.first_block = std::max(s.first_block - 8, 0); break;
        // Only sets the request; the monitor runs on until 'e' or 'Q'.
        case 'S': shm_store(seg->snap.shutdown_req, 1); break;
        case 'Q': shm_store(seg->snap.shutdown_req, 1); leave = true; break;
        case 'e': leave = true; break;
        default: break;
        }
        redraw_all(s.win);
        usleep(pass_pause_us);
        if (leave) break;
    }
    win_print_at(s.win, 23, 70, "ENDE", 0);
    wclrtoeol(s.win);
    wrefresh(s.win);
    sleep(1);
    nocbreak();
    noraw();
    echo();
    win_end();
    // Comes after the last use of the segment; the caller's pointer is no longer valid once this
    // returns.
    monitor_detach(seg);
    return 0;
}
