#pragma once

#include <QString>

namespace platform {

// What the build says about the program, fixed when it is built.

// The reverse-DNS id that names the desktop entry, the icon, the metainfo and the autostart
// entry; also the application's desktop file name.
QString ApplicationId();
// The project's version, as the package and the metainfo give it.
QString ApplicationVersion();
// Where the package installs the program, and the command its desktop entry runs it by.
QString InstalledExecutable();
QString InstalledCommand();

} // namespace platform
