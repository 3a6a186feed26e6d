// The block-parameter dialog. It stays visible after it closes.
#pragma once

// Edits dp_params field by field; returns the key that closed the dialog.
int param_dialog();
