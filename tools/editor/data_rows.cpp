/*
 * Draws the word rows and remembers what is on the screen. drawn_top and marker_row persist
 * between calls, so a cursor move within the page rewrites just two marker cells. Whoever changes
 * the view, the parameters or several words must call rows_invalidate before draw_rows.
 */
#include "data_rows.h"

#include <string>

#include "editor_state.h"

namespace {

int drawn_top = -1;     // dp_top of the last full drawing, -1 none
int marker_row = -1;    // row that shows the marker

void draw_row(WINDOW* w, int r)
{
    wmove(w, r, 0);
    int i = dp_top + r;
    // Rows behind the end of the block skip the text and are just cleared.
    if (i >= 0 && i < dp_params.count) {
        std::string value = view_value_text(dp_view, word_at(dp_data, i));
        wprintw(w, "%6i: ", dp_params.start + i);
        waddstr(w, view_prefix(dp_view));
        waddstr(w, value.c_str());
    }
    wclrtoeol(w);
}

void place_marker(WINDOW* w)
{
    if (marker_row >= 0 && marker_row < dp_rows) mvwaddch(w, marker_row, marker_col, ' ');
    marker_row = dp_cursor - dp_top;
    if (marker_row >= 0 && marker_row < dp_rows) mvwaddch(w, marker_row, marker_col, '>');
}

}  // namespace

void rows_invalidate() { drawn_top = -1; }

void draw_rows(WINDOW* w)
{
    if (dp_top != drawn_top) {
        for (int r = 0; r < dp_rows; ++r) draw_row(w, r);
        drawn_top = dp_top;
        // The full drawing has overwritten the old marker, so there is none left to blank.
        marker_row = -1;
    }
    place_marker(w);
    wrefresh(w);
}

void draw_cursor_row(WINDOW* w)
{
    int r = dp_cursor - dp_top;
    if (r < 0 || r >= dp_rows) return;
    draw_row(w, r);
    // draw_row has just overwritten the marker cell, so it is put back.
    if (r == marker_row) mvwaddch(w, r, marker_col, '>');
}

void message_row(WINDOW* w, const char* text)
{
    mvwaddnstr(w, dp_rows, 0, text, getmaxx(w));
    wclrtoeol(w);
    wrefresh(w);
}
