#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// What the session says about the displays a program can reach.
struct DisplaySession {
    QString waylandDisplay; // WAYLAND_DISPLAY
    QString sessionType;    // XDG_SESSION_TYPE
    QString x11Display;     // DISPLAY
    QString chosenPlatform; // QT_QPA_PLATFORM
};

// The Qt display platform the console asks for, or empty to leave Qt's own choice. The console
// places its windows itself (the notice in the corner of the work area, the card beside its row),
// which Wayland does not let a program do: in a Wayland session with an X server at hand
// (XWayland) it runs on X ("xcb"); with a Wayland display and no X server, on Wayland. A platform
// the user chose (QT_QPA_PLATFORM, or -platform among the arguments) is always left as it is.
// arguments: the program's, the first being the program itself.
QString DisplayPlatformFor(const DisplaySession& session, const QStringList& arguments);

// Whether a program on platformName is an X client of a Wayland desktop (XWayland). The window
// managers there may put a managed window wherever they like (weston does, whatever the window
// asks), so a window that must stand at its own place goes around the window manager.
bool OnXWayland(QStringView platformName, const DisplaySession& session);

// The session as the environment gives it.
DisplaySession CurrentDisplaySession();

// Sets the platform that DisplayPlatformFor gives for this session, for the application object
// about to be made (and for the helper processes of the chat page's engine, which must match it).
// Returns the platform set, or empty when Qt chooses.
QString ChooseDisplayPlatform(const QStringList& arguments);

} // namespace platform
