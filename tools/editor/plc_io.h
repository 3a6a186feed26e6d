// Reading and writing the block through the client library, with the
// outcome on the status line. Both return the library's result code.
#pragma once

#include "block_params.h"

int read_block();
int write_block();
// Writes with the given parameters instead of the current ones.
int write_block(const block_params& p);
