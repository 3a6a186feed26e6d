// The main screen: title, block letters, the dialog and the way into the
// editor. Returns when the operator confirms the end.
#pragma once

void main_screen();
