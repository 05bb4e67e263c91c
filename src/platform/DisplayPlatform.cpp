#include "platform/DisplayPlatform.h"

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// Qt reads "-platform NAME" and its double-dash spelling; "=NAME" is taken as the same wish.
bool PlatformInArguments(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QStringView argument = arguments.at(i);
        if (argument.startsWith(u"--"))
            argument = argument.mid(1);
        if ((argument == u"-platform" && i + 1 < arguments.size()) ||
            argument.startsWith(u"-platform="))
            return true;
    }
    return false;
}

bool IsWaylandSession(const DisplaySession& session) {
    return !session.waylandDisplay.isEmpty() || session.sessionType == u"wayland";
}

} // namespace

bool OnXWayland(QStringView platformName, const DisplaySession& session) {
    return platformName == u"xcb" && IsWaylandSession(session);
}

QString DisplayPlatformFor(const DisplaySession& session, const QStringList& arguments) {
    if (!session.chosenPlatform.isEmpty() || PlatformInArguments(arguments))
        return {};
    if (!IsWaylandSession(session))
        return {};
    if (!session.x11Display.isEmpty())
        return u"xcb"_s;
    // No X server: Wayland is the only display. Qt alone would try X where the session type is
    // missing or the desktop is GNOME.
    if (!session.waylandDisplay.isEmpty())
        return u"wayland"_s;
    return {};
}

DisplaySession CurrentDisplaySession() {
    return {qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("XDG_SESSION_TYPE"),
            qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("QT_QPA_PLATFORM")};
}

QString ChooseDisplayPlatform(const QStringList& arguments) {
    const QString platform = DisplayPlatformFor(CurrentDisplaySession(), arguments);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform.toLatin1());
    return platform;
}

} // namespace platform
