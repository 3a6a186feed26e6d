/*
 * Holds the help pages and key labels as constant tables in the shape that help_window and
 * fkey_bar take. The line counts in the header fix the size of the help arrays: a string too many
 * does not compile, one too few leaves a null pointer at the end.
 */
#include "editor_texts.h"

const char* const help_main[help_main_lines] = {
    " Welcome to the Data block editor !",
    "",
    "",
    " Assingment of Function keys:",
    " -----------------------------",
    "",
    " F3: Block parameter edit.",
    "",
    " F4: Editor start.",
    "     The parametrized Block will be read",
    "     and can be changed.",
    "",
    " F7: Refresh screen.",
    " F8: End of main program",
    "     after confirmation.",
};

// At 16 lines a page these 26 lines make two pages; a line is cut after 50 characters.
const char* const help_editor[help_editor_lines] = {
    " We are in the Editor.",
    "",
    " With the Cursor keys you can move to the",
    " Word to be changed. Valid input is immediatly",
    " stored in buffer and with",
    " F6 can be sent to plc .",
    "",
    " Assignment of Function keys:",
    " -----------------------------",
    " F2: Select data format",
    "     Each pressing of the key switches to",
    "     the next Format.",
    "     ( KH --> KM --> KF --> KC zyklisch)",
    "       I                     I",
    "        -<---<---<---<---<--- ",
    "",
    " F3: Change Block parameter",
    "",
    " F4: Status ON",
    "     Cyclically read and display data",
    "     block in this window.",
    "",
    " F5: Fetch Block from plc",
    " F6: Send Block to plc",
    " F7: Refresh screen",
    " F8: Return to the main program",
};

// Entry 0 is F1. fkey_bar pads a label to 9 columns but does not cut it, so a longer one would
// push the later keys right.
const fkey_labels fkeys_main = {"Help", nullptr, "Select", "Editor", nullptr, nullptr, "Refresh", "END"};
const fkey_labels fkeys_editor = {"Help", "--> KM", "Select", "STATE", "FETCH DB", "SEND DB", "Refresh", "Back"};
const fkey_labels fkeys_state = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "END Stat"};
