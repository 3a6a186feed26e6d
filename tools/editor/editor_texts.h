// Fixed texts of the editor's screens.
#pragma once

#include "qx_version.h"

#define DATPAD_VERSION "DATPAD_EN Version " QX_EDITOR_VERSION
inline constexpr const char* datpad_version = DATPAD_VERSION;
inline constexpr const char* datpad_title = " " DATPAD_VERSION " (" QX_RELEASE_DATE ") UTF-8 ";
inline constexpr const char* datpad_makers = "QX gateway tools  -  S5/S7 data block editor";

inline constexpr int help_main_lines = 15;
extern const char* const help_main[help_main_lines];
inline constexpr int help_editor_lines = 26;
extern const char* const help_editor[help_editor_lines];

// Function-key labels F1..F8 of each screen (null = empty label).
using fkey_labels = const char* [8];
extern const fkey_labels fkeys_main;
extern const fkey_labels fkeys_state;
// The editor's F2 label follows the view; see view_switch_label.
extern const fkey_labels fkeys_editor;
