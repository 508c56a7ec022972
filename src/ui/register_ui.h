// register_ui.h -- makes the screen framework's and the game screens' types known to scene files.
#pragma once

// Safe to call more than once.
void RegisterUiScreenTypes();
