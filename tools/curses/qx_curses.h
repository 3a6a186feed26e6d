// The terminal window toolkit shared by the monitor and the editor.
#pragma once

#include "colour_scheme.h"
#include "fields.h"
#include "key_reader.h"
#include "win_stack.h"
#include "win_text.h"
