/*
 * Repeats a cycle: look for an ending key, read the block, redraw the rows and report time and
 * rate. Keys are looked at only between two reads, so a slow read delays the end. A failed read
 * leaves the loop running, except for result_shutdown, which ends it.
 */
#include "state_mode.h"

#include <cstring>

#include "data_rows.h"
#include "editor_state.h"
#include "plc_io.h"
#include "qx_curses.h"
#include "screen_parts.h"
#include "tick_timer.h"
#include "word_cursor.h"

namespace {

constexpr int result_shutdown = -100;

// Reads every waiting key; true when one of them ends STATE mode.
bool end_key_waiting(WINDOW* w)
{
    bool end = false;
    // Empties the queue instead of stopping at the first match, so keys already waiting do not
    // reach the editor afterwards.
    while (key_available(w)) {
        int key = wgetch(w);
        if (key != ERR && key_is_escape(key)) end = true;
    }
    return end;
}

}  // namespace

state_end state_mode(WINDOW* w)
{
    fkey_bar(fkeys_state);
    cursor_hide();
    message_row(w, "STATE active ! End by  ANYKEY.");
    const long tick_ms = clocks_p_sec > 0 ? 1000 / clocks_p_sec : 10;
    for (;;) {
        if (end_key_waiting(w)) return state_end::by_key;
        tick_timer t{};
        timer_start(&t);
        int rc = read_block();
        // Taken before the rows are drawn, so that drawing them does not count as response time.
        long ms = static_cast<long>(timer_elapsed(&t));
        if (rc >= 0) std::memcpy(dp_ref, dp_data, sizeof dp_ref);
        rows_invalidate();
        draw_rows(w);
        if (rc == result_shutdown) return state_end::server_shutdown;
        if (rc < 0) message_row(w, "STATE Error with Data exchange");
        else message_row(w, state_message(ms, dp_params.count, tick_ms).c_str());
    }
}
