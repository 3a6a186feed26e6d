/*
 * Defines the editor's shared variables; they start at zero except the view and the block
 * parameters.
 */
#include "editor_state.h"

unsigned char dp_data[dp_buffer_size];
unsigned char dp_ref[dp_buffer_size];
word_view dp_view = first_view;
int dp_cursor = 0;
int dp_top = 0;
int dp_rows = 0;
unsigned char dp_handle = 0;
int dp_insert = 0;
int dp_changed = 0;
int dp_help_open = 0;
block_params dp_params = block_params_start();
