// Reading and writing the block through the client library, with the
// outcome on the status line. Both return the library's result code.
#pragma once

int read_block();
int write_block();
