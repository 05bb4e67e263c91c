#pragma once

#include <QPalette>

// The console's light look, whatever colours the desktop's scheme gives: every colour role of
// every group is set, so nothing of a dark scheme shows through. The system colours the windows
// name (window, button face, button shadow, window text) are the classic light ones.
QPalette ConsolePalette();

// Makes ConsolePalette the palette of every window of the console, its menus, message boxes and
// tool tips included, also after the desktop changes its theme. Call before the first window is
// made.
void UseConsolePalette();
