/*
 * Checks how the Qt platform plugin is picked from the session's variables and the command line.
 * DisplayPlatformFor works on facts passed to it, so a table can cover many sessions; an empty
 * answer means that nothing is to be set. ChooseDisplayPlatform reads the same facts from the
 * process environment and puts its answer into QT_QPA_PLATFORM, which Qt reads when the
 * application object is made. OnXWayland takes a platform name and a session and tells whether the
 * two together mean XWayland.
 */
#include "platform/DisplayPlatform.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(DisplayPlatform, WaylandSessionsRunOnXWaylandUnlessTheUserChose) {
    // The program name alone: the first argument is never read as an option, which a later row
    // checks with a program called -platform.
    const QStringList plain{u"ulmora"_s};
    const struct {
        const char* label;
        platform::DisplaySession
            session; // Wayland display, session type, X display, QT_QPA_PLATFORM
        QStringList arguments;
        // Empty where the choice is left to Qt or has been made by the user.
        QString chosen;
    } cases[] = {
        {"Wayland with XWayland", {u"wayland-0"_s, u"wayland"_s, u":0"_s, {}}, plain, u"xcb"_s},
        {"Wayland display alone names the session",
         {u"wayland-0"_s, {}, u":0"_s, {}},
         plain,
         u"xcb"_s},
        {"session type alone names it", {{}, u"wayland"_s, u":1"_s, {}}, plain, u"xcb"_s},
        {"Wayland without an X server",
         {u"wayland-0"_s, u"wayland"_s, {}, {}},
         plain,
         u"wayland"_s},
        {"Wayland display without a session type or X",
         {u"wayland-1"_s, {}, {}, {}},
         plain,
         u"wayland"_s},
        {"session type without any display", {{}, u"wayland"_s, {}, {}}, plain, {}},
        {"X11 session", {{}, u"x11"_s, u":0"_s, {}}, plain, {}},
        {"no session facts at all", {}, plain, {}},
        {"the user's QT_QPA_PLATFORM",
         {u"wayland-0"_s, u"wayland"_s, u":0"_s, u"wayland"_s},
         plain,
         {}},
        {"the user's QT_QPA_PLATFORM without X",
         {u"wayland-0"_s, {}, {}, u"offscreen"_s},
         plain,
         {}},
        {"-platform NAME",
         {u"wayland-0"_s, u"wayland"_s, u":0"_s, {}},
         {u"ulmora"_s, u"-platform"_s, u"wayland"_s},
         {}},
        {"--platform NAME",
         {u"wayland-0"_s, u"wayland"_s, u":0"_s, {}},
         {u"ulmora"_s, u"--platform"_s, u"wayland"_s},
         {}},
        {"-platform=NAME",
         {u"wayland-0"_s, u"wayland"_s, u":0"_s, {}},
         {u"ulmora"_s, u"-platform=wayland"_s},
         {}},
        {"-platform without a name is no choice",
         {u"wayland-0"_s, u"wayland"_s, u":0"_s, {}},
         {u"ulmora"_s, u"-platform"_s},
         u"xcb"_s},
        {"a program named -platform is no choice",
         {u"wayland-0"_s, u"wayland"_s, u":0"_s, {}},
         {u"-platform"_s, u"x"_s},
         u"xcb"_s},
        {"other Qt options are no choice",
         {u"wayland-0"_s, u"wayland"_s, u":0"_s, {}},
         {u"ulmora"_s, u"-style"_s, u"Fusion"_s},
         u"xcb"_s},
        {"a value that reads like the option",
         {u"wayland-0"_s, u"wayland"_s, u":0"_s, {}},
         {u"ulmora"_s, u"-style"_s, u"platform"_s},
         u"xcb"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(platform::DisplayPlatformFor(c.session, c.arguments).toStdString(),
                  c.chosen.toStdString());
    }
}

TEST(DisplayPlatform, XWaylandIsTheXPlatformInAWaylandSession) {
    const platform::DisplaySession wayland{u"wayland-0"_s, u"wayland"_s, u":0"_s, {}};
    // Either fact is enough to make it a Wayland session, so xcb without a Wayland display still
    // counts as XWayland here.
    const platform::DisplaySession typeOnly{{}, u"wayland"_s, u":0"_s, {}};
    const platform::DisplaySession x11{{}, u"x11"_s, u":0"_s, {}};
    EXPECT_TRUE(platform::OnXWayland(u"xcb", wayland));
    EXPECT_TRUE(platform::OnXWayland(u"xcb", typeOnly));
    // The same plugin on a real X server; the name xcb alone decides nothing.
    EXPECT_FALSE(platform::OnXWayland(u"xcb", x11));
    EXPECT_FALSE(platform::OnXWayland(u"wayland", wayland));
    EXPECT_FALSE(platform::OnXWayland(u"offscreen", wayland));
}

TEST(DisplayPlatform, TheChoiceReachesTheApplicationThroughItsVariable) {
    ScopedEnvironment environment;
    environment.Set("WAYLAND_DISPLAY", "wayland-0");
    environment.Set("XDG_SESSION_TYPE", "wayland");
    environment.Set("DISPLAY", ":0");
    // Must be absent, since a value left from the caller's environment would count as the user's
    // choice.
    environment.Unset("QT_QPA_PLATFORM");
    EXPECT_EQ(platform::ChooseDisplayPlatform({u"ulmora"_s}), u"xcb"_s);
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb");

    // The user's choice stays as it was.
    environment.Set("QT_QPA_PLATFORM", "wayland");
    // The session still has both Wayland and X, which gave xcb above; only the variable makes the
    // answer empty now.
    EXPECT_TRUE(platform::ChooseDisplayPlatform({u"ulmora"_s}).isEmpty());
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "wayland");
}

} // namespace
