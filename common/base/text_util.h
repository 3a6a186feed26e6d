// Small bounded text helpers shared by the framework.
#pragma once

#include <cstddef>

char* copy_bounded(char* dst, const char* src, size_t size);
// size counts the whole dst buffer, not the room left.
char* append_bounded(char* dst, const char* src, size_t size);
void hex_dump(const void* bytes, int n);
int is_decimal(const char* text);
int is_hex(const char* text);
void strip_trailing(char* text, char ch);
void trim_trailing(char* text);
// Returns the length of dir, or -1 if dir and -2 if file is too small; "/x" gives 0.
int split_path(char* dir, size_t dir_size, char* file, size_t file_size, const char* path);
