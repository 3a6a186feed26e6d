// Reading and writing data-block words: up to 6 attempts within a time
// limit, each one system parameters, the block's address (cached or
// asked for), the length check and one memory exchange. The task is a
// step function: every as511_words_step runs one attempt, so a caller
// may serve other work between attempts.
#pragma once

#include <cstdint>

#include "as511_session.h"

inline constexpr int AS511_WORD_ATTEMPTS = 6;
inline constexpr int64_t AS511_DB_READ_LIMIT_MS = 12000;

struct as511_words_task {
    bool write;
    as511_area area;
    int block;
    int first;  // first data word
    int count;  // words
    uint8_t* dest;
    const uint8_t* src;
    int64_t deadline_ms;
    int attempts;
    int result;  // bytes read, the write's result, or -1
    bool finished;
};

// dest must hold count * 2 bytes.
void as511_words_read_begin(as511_words_task* t, const as511_session* s, as511_area area,
                            int block, int first, int count, uint8_t* dest, int64_t limit_ms);
void as511_words_write_begin(as511_words_task* t, const as511_session* s, as511_area area,
                             int block, int first, int count, const uint8_t* src,
                             int64_t limit_ms);
// One attempt. True while another attempt is due.
bool as511_words_step(as511_session* s, as511_words_task* t);
// Steps the task to its end; its result.
int as511_words_run(as511_session* s, as511_words_task* t);

// The four calls of the job level: bytes read or -1; >= 0 or -1.
int read_db_words(as511_session* s, uint8_t* dest, int db, int first, int count);
int read_dx_words(as511_session* s, uint8_t* dest, int dx, int first, int count, int limit_s);
int write_db_words(as511_session* s, const uint8_t* src, int db, int first, int count,
                   int limit_s);
int write_dx_words(as511_session* s, const uint8_t* src, int dx, int first, int count,
                   int limit_s);
