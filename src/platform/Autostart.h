#pragma once

#include <QString>

namespace platform {

// Makes the program start with the user's session: writes (or overwrites)
// $XDG_CONFIG_HOME/autostart/ID.desktop, ID being the application id, named `title`. Its Exec is
// the installed desktop entry's command when `executablePath` is the installed program, else
// exactly that executable (a run from a build tree starts itself again). A failure is reported
// as a warning only, since the console runs as well without it.
void WriteAutostartEntry(const QString& executablePath, const QString& title);

} // namespace platform
