// The X screen-saver extension's idle time, on an X server of the test's own that gets real key
// events.
#include "platform/IdleTime.h"

#include "PrivateDisplay.h"
#include "ProcessUntil.h"
#include "ScopedEnvironment.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace std::chrono;
using namespace Qt::StringLiterals;

namespace {

// Set by main before the tests run; empty means that the X server is up.
QString skipReason;

class X11Idle : public testing::Test {
protected:
    void SetUp() override {
        if (!skipReason.isEmpty())
            GTEST_SKIP() << skipReason.toStdString();
        // The tests may be started from a Wayland desktop, whose variables would otherwise show
        // through.
        environment.Unset("WAYLAND_DISPLAY");
        environment.Set("XDG_SESSION_TYPE", "x11");
    }

    static platform::SteadyClock Clock() {
        return [] { return steady_clock::now(); };
    }

    ScopedEnvironment environment;
};

TEST_F(X11Idle, CountsMillisecondsSinceTheLastKeyOnTheServer) {
    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    if (xdotool.isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    const std::unique_ptr<platform::IdleSource> source = platform::X11IdleSource();
    ASSERT_NE(source, nullptr);
    // Counted in seconds, this would not be reached.
    milliseconds before{0};
    // The last answer stays in before, so it is at least 1500 ms when the wait succeeds and can be
    // compared with the time after the key.
    ASSERT_TRUE(ProcessUntil([&] {
        const platform::IdleSource::Answer answer = source->Ask();
        before = answer.idle;
        return answer.state == platform::IdleSource::State::Answers && before >= 1500ms;
    }));

    // Started before the key is sent, so its reading is an upper bound. If the key arrives at 20
    // ms and the server is asked at 50 ms, the idle time is 30 ms, while the timer shows at least
    // 50.
    QElapsedTimer sinceKey;
    sinceKey.start();
    ASSERT_EQ(QProcess::execute(xdotool, {u"key"_s, u"shift"_s}), 0);
    const platform::IdleSource::Answer after = source->Ask();
    ASSERT_EQ(after.state, platform::IdleSource::State::Answers);
    EXPECT_LE(after.idle, milliseconds(sinceKey.elapsed()));
    EXPECT_LT(after.idle, before);
}

TEST_F(X11Idle, IsAskedFirstInAnX11SessionAndNotInAWaylandOne) {
    // No connection was made under this name, so this one is disconnected and sources on the
    // session bus cannot answer.
    const QDBusConnection noBus(u"ulmora-no-session-bus"_s);
    platform::IdleTime x11(
        platform::DesktopIdleSources(noBus, 181s, Clock()), [] { return QPoint(); }, Clock());
    // The sources are asked here; DesktopSource is read afterwards to see which one answered.
    x11.Idle();
    EXPECT_EQ(x11.DesktopSource(), u"X screen saver"_s);

    // The console on XWayland: the X server sees only input to X programs.
    environment.Set("XDG_SESSION_TYPE", "wayland");
    // No compositor listens under this name. The X server is still running, so an empty source
    // name shows that it was left out and did not merely fail.
    environment.Set("WAYLAND_DISPLAY", "ulmora-no-compositor");
    platform::IdleTime wayland(
        platform::DesktopIdleSources(noBus, 181s, Clock()), [] { return QPoint(); }, Clock());
    wayland.Idle();
    EXPECT_EQ(wayland.DesktopSource(), QString());
}

} // namespace

int main(int argc, char** argv) {
    // Declared before the application, so the server is stopped only after the application has
    // closed its connection.
    PrivateDisplay display;
    skipReason = display.Start();
    if (skipReason.isEmpty()) {
        // Both variables must be set before QGuiApplication is constructed, as it loads its
        // platform plugin and connects then.
        qputenv("DISPLAY", display.Display());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        skipReason = u"no X server: "_s + skipReason;
        // Without a server the xcb plugin would abort the program; offscreen lets it start, so the
        // tests are reported as skipped.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
