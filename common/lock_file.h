// How a lock file's text is judged, apart from the file and the process
// it names.
#pragma once

// The pid the text names: n is what read returned for at most 15 bytes,
// and a NUL follows them. 0 when it cannot be a pid (too short or long,
// no number, out of range); whether that process lives is the caller's
// question.
int lock_text_pid(const char* text, long n);
