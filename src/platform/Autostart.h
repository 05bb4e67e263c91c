#pragma once

#include <QString>

namespace platform {

// The program's title before it sets its own: the executable's file name without directory,
// cut at its first ".", every character after the first in lower case (Console.Main.exe gives
// "Console", MYAPP.EXE gives "Myapp").
QString DefaultApplicationTitle(const QString& executablePath);

// Makes the program start with the user's session: writes (or overwrites)
// $XDG_CONFIG_HOME/autostart/NAME.desktop, NAME being the default title of the executable,
// whose Exec runs exactly that executable. A failure is reported as a warning only, since the
// console runs as well without it.
void WriteAutostartEntry(const QString& executablePath);

} // namespace platform
