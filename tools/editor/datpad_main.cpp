// DATPAD [rc-file]: reads a data block through server 0 of the rc-file,
// shows and edits it in S5 formats and writes it back.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "editor_state.h"
#include "editor_texts.h"
#include "main_screen.h"
#include "qx512_client.h"
#include "qx_curses.h"
#include "qx_version.h"
#include "std_descriptors.h"

namespace {

constexpr int min_lines = 20, min_cols = 80;

}  // namespace

// A link or job that cannot be opened ends the program with 1 before curses starts, so those
// messages still go to the plain terminal.
int main(int argc, char** argv)
{
    std_descriptors_ensure_open();
    // Answered alone and at once, as every tool answers them.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: DATPAD [<rc-file>]   edit a data block through server 0 of <rc-file>\n"
                    "                            (default ./qx512.rc)\n"
                    "       DATPAD --help | --version\n"
                    "Exit status: 0 after a normal end and for --help and --version, 1 when\n"
                    "the server cannot be reached, 255 for more than one argument.\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("DATPAD %s (%s)\n", QX_VERSION_TEXT, QX_RELEASE_DATE);
        return 0;
    }
    std::printf("QX*-Client '%s' called as  %s\n\n", datpad_version, argv[0]);
    std::fflush(stdout);
    sleep(1);
    if (argc > 2) {
        std::printf("++++++ qx512_init:[1] too many commandline parameters%s", "QX512-communication aborted\n");
        return 255;
    }
    const char* rc_file = argc == 2 ? argv[1] : "./qx512.rc";

    std::printf("opening link to shared memory  ...");
    // On a terminal a text without a line feed can stay in the stdio buffer, so each progress text
    // is flushed ahead of the call it announces.
    std::fflush(stdout);
    int rc = qx512m_open_shm(dp_server, rc_file, -1);
    if (rc != 0) {
        std::printf("%s", clinit_result(rc));
        qx512m_close_shm(dp_server, 40);
        return 1;
    }
    std::printf("opening job 1 ...");
    std::fflush(stdout);
    int handle = qx512m_open_auftr(dp_server, dp_buffer_size, 40);
    std::printf("received job number %i \n", static_cast<signed char>(handle));
    if (handle < 0) {
        qx512m_close_shm(dp_server, 4);
        return 1;
    }
    // Narrowed only after the test for a negative handle: as an unsigned char, -1 would turn into
    // 255 and pass for a job number.
    dp_handle = static_cast<unsigned char>(handle);

    std::printf("Curses starting");
    std::fflush(stdout);
    win_init();
    // LINES and COLS are known only once win_init has started curses, so the size test cannot come
    // earlier. A terminal of 24 lines and 79 columns gets the message for 5 seconds and then goes
    // through the same cleanup.
    if (LINES < min_lines || COLS < min_cols) {
        win_puts(cur_win, "Display needs at least 20 lines and 80 columns");
        wrefresh(cur_win);
        sleep(5);
    } else {
        // The clock needs a live window to draw in, so it is installed after win_init and taken
        // out before win_end deletes the windows.
        key_set_idle(clock_idle);
        main_screen();
        key_set_idle(nullptr);
    }
    // Gives the terminal back first; the closing printf would otherwise land on the curses screen.
    win_end();
    std::printf("\n%s normally ended.\n", datpad_version);
    qx512m_close_shm(dp_server, 4);
    return 0;
}
