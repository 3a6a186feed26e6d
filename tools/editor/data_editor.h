// The data editor: reads the block, lets the operator change it word by
// word in one of the four views and writes it back.
#pragma once

void data_editor();
