// The real console program on a virtual display against the stand-in service: for a minute with
// simulated visitors, driven by mouse and keyboard as a person answers a visitor, and in a
// Wayland session.
#include "StopProcess.h"

#include "platform/DataProtection.h"
#include "platform/SettingsStore.h"
#include "service/Endpoints.h"
#include "service/Readers.h"
#include "service/ServiceClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Runs the event loop until the process has printed a whole line on standard output.
QByteArray ReadLine(QProcess& process, int timeoutMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine()) {
        if (clock.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
            return {};
        process.waitForReadyRead(100);
    }
    return process.readLine().trimmed();
}

// "A=1 B=2" into the environment of this process.
void ExportAssignments(const QByteArray& line) {
    for (const QByteArray& assignment : line.split(' ')) {
        const qsizetype equals = assignment.indexOf('=');
        if (equals > 0)
            qputenv(assignment.left(equals).constData(), assignment.mid(equals + 1));
    }
}

QString ValueOf(const QByteArray& line, const char* name) {
    const QRegularExpression pattern(QString::fromLatin1(name) + u"=(\\S+)"_s);
    return pattern.match(QString::fromUtf8(line)).captured(1);
}

struct TickLine {
    qint64 atMs = 0;
    double applyMs = 0;
    int operators = 0;
    int visitors = 0;
    int dialogs = 0;
    int connections = 0;
    int withNewMessages = 0;
};

// A virtual display, the stand-in service and the console signed in on it by its stored cookie,
// with its line per tick and per notice read from its error output.
class RealConsole : public testing::Test {
protected:
    void TearDown() override {
        // The console first, then what it talks to.
        StopProcess(console);
        StopProcess(service);
        StopProcess(display);
        StopProcess(compositor);
    }

    void StartDisplay() {
        display.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s,
                                  u"-nolisten"_s, u"tcp"_s});
        displayNumber = ReadLine(display);
        ASSERT_FALSE(displayNumber.isEmpty()) << "no virtual display";
    }

    // A headless Wayland desktop (weston) with XWayland: the session's Wayland display and its X
    // display, as a Wayland session gives them to its programs. Skips the test where weston
    // cannot start.
    void StartWaylandSession() {
        waylandDisplay = u"ulmora-test-%1"_s.arg(QCoreApplication::applicationPid());
        compositor.setProcessChannelMode(QProcess::MergedChannels);
        compositor.start(u"weston"_s, {u"--no-config"_s, u"--backend=headless-backend.so"_s,
                                       u"--xwayland"_s, u"--socket="_s + waylandDisplay,
                                       u"--width=1280"_s, u"--height=800"_s, u"--idle-time=0"_s});
        if (!compositor.waitForStarted())
            GTEST_SKIP() << "weston cannot be started here: "
                         << compositor.errorString().toStdString();
        static const QRegularExpression listening(u"xserver listening on display :(\\d+)"_s);
        QByteArray log;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000 && compositor.state() == QProcess::Running) {
            compositor.waitForReadyRead(200);
            log += compositor.readAll();
            const auto found = listening.match(QString::fromUtf8(log));
            if (found.hasMatch()) {
                displayNumber = found.captured(1).toLatin1();
                return;
            }
        }
        GTEST_SKIP() << "weston gave no X display: " << log.right(2000).toStdString();
    }

    void StartService(const QStringList& options) {
        service.start(
            QString::fromUtf8(ULMORA_DEVSERVICE_PROGRAM),
            QStringList{u"--port"_s, u"0"_s, u"--data-dir"_s, work.filePath(u"service"_s)} +
                options);
        const QByteArray endpoints = ReadLine(service);
        controlToken = QString::fromLatin1(ReadLine(service)).section(u'=', 1);
        demo = ReadLine(service);
        ASSERT_TRUE(endpoints.startsWith("ULMORA_SERVICE_BASE=")) << endpoints.toStdString();
        ExportAssignments(endpoints);
    }

    // Signed in once by hand and remembered, so the console signs in by itself at its start.
    void StartConsole() {
        ServiceClient client;
        const QString cookie =
            GetJsonString(PostSignInByHand(client, ValueOf(demo, "ULMORA_DEMO_LOGIN"),
                                           ValueOf(demo, "ULMORA_DEMO_PASSWORD")),
                          "cookies");
        ASSERT_NE(cookie, u"0"_s);
        platform::SetKeyStoreForTests(platform::KeyStore::KeyFile);
        ASSERT_EQ(platform::WriteStoredCookie(cookie), platform::CookieWrite::Stored);
        platform::WriteStoredLogedin(true);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, u":"_s + QString::fromLatin1(displayNumber));
        if (waylandDisplay.isEmpty()) {
            environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        } else {
            // The console chooses its platform as in any Wayland session.
            environment.remove(u"QT_QPA_PLATFORM"_s);
            environment.insert(u"WAYLAND_DISPLAY"_s, waylandDisplay);
            environment.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
        }
        environment.insert(u"QT_LOGGING_RULES"_s, u"ulmora.*.info=true"_s);
        environment.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
        // No session bus: the key is in the key file, where this test put it.
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        console.setProcessEnvironment(environment);
        console.setProcessChannelMode(QProcess::SeparateChannels);
        console.start(QString::fromUtf8(ULMORA_CONSOLE_PROGRAM));
        ASSERT_TRUE(console.waitForStarted());
        clock.start();
    }

    // Reads the console's lines until done holds or the time is up; false when it did not.
    bool ReadConsole(const std::function<bool()>& done, int timeoutMs) {
        static const QRegularExpression tickPattern(
            u"update applied in ([0-9.]+) ms: (\\d+) operators, (\\d+) visitors, (\\d+) "
            "dialogs, (\\d+) connections opened so far, (\\d+) dialogs with new messages"_s);
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > timeoutMs || console.state() != QProcess::Running)
                return false;
            console.waitForReadyRead(200);
            pending += console.readAllStandardError();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
                const auto tick = tickPattern.match(line);
                if (tick.hasMatch()) {
                    ticks.push_back({clock.elapsed(), tick.captured(1).toDouble(),
                                     tick.captured(2).toInt(), tick.captured(3).toInt(),
                                     tick.captured(4).toInt(), tick.captured(5).toInt(),
                                     tick.captured(6).toInt()});
                } else if (line.contains(u"notice raised:"_s)) {
                    ++notices;
                } else if (otherLines.size() < 20) {
                    otherLines.append(line);
                }
            }
        }
        return true;
    }

    QString Log() const { return otherLines.join(u'\n'); }

    // The stand-in service's control API: the visitor's side of the conversation.
    QJsonObject Control(const std::string& path, const std::string& body = {}) {
        httplib::Client client(qgetenv("ULMORA_SERVICE_BASE").toStdString());
        client.set_ca_cert_path(qgetenv("ULMORA_CA_FILE").toStdString());
        const httplib::Headers headers{{"X-Control-Token", controlToken.toStdString()}};
        const httplib::Result reply = body.empty()
                                          ? client.Get(path, headers)
                                          : client.Post(path, headers, body, "application/json");
        EXPECT_TRUE(reply && reply->status == 200) << path;
        if (!reply)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object();
    }

    // xdotool on the virtual display; its standard output.
    QString Xdo(const QStringList& arguments) {
        QProcess xdo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, u":"_s + QString::fromLatin1(displayNumber));
        xdo.setProcessEnvironment(environment);
        xdo.start(u"xdotool"_s, arguments);
        EXPECT_TRUE(xdo.waitForFinished(10000)) << arguments.join(u' ').toStdString();
        return QString::fromUtf8(xdo.readAllStandardOutput()).trimmed();
    }

    // The visible windows of the display with their place and size.
    std::vector<std::pair<QString, QRect>> Windows() {
        std::vector<std::pair<QString, QRect>> windows;
        for (const QString& window : Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u".*"_s})
                                         .split(u'\n', Qt::SkipEmptyParts)) {
            const QString geometry = Xdo({u"getwindowgeometry"_s, u"--shell"_s, window});
            const auto value = [&geometry](const QString& name) {
                const QRegularExpression pattern(name + u"=(-?\\d+)"_s);
                return pattern.match(geometry).captured(1).toInt();
            };
            windows.emplace_back(
                window, QRect(value(u"X"_s), value(u"Y"_s), value(u"WIDTH"_s), value(u"HEIGHT"_s)));
        }
        return windows;
    }

    // The main window: its title changes with what waits, so it is told by its width.
    QString MainWindow() {
        QString widest;
        for (const auto& [window, geometry] : Windows()) {
            if (geometry.width() > 1000 && geometry.width() < 1280)
                widest = window;
        }
        return widest;
    }

    // The desktop's work area as the window manager tells X programs, or the whole screen.
    QRect WorkArea() {
        const QStringList screen = Xdo({u"getdisplaygeometry"_s}).split(u' ');
        QRect area(0, 0, screen.value(0).toInt(), screen.value(1).toInt());
        QProcess xprop;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, u":"_s + QString::fromLatin1(displayNumber));
        xprop.setProcessEnvironment(environment);
        xprop.start(u"xprop"_s, {u"-root"_s, u"_NET_WORKAREA"_s});
        EXPECT_TRUE(xprop.waitForFinished(10000));
        static const QRegularExpression given(u"= (\\d+), (\\d+), (\\d+), (\\d+)"_s);
        const auto found = given.match(QString::fromUtf8(xprop.readAllStandardOutput()));
        if (found.hasMatch())
            area = QRect(found.captured(1).toInt(), found.captured(2).toInt(),
                         found.captured(3).toInt(), found.captured(4).toInt());
        return area;
    }

    // Whether the visitor's chat shows the text within the time.
    bool VisitorSees(int visitor, const QString& text, int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            const QJsonArray messages =
                Control("/control/visitors/chat?id=" + std::to_string(visitor))
                    .value(u"messages"_s)
                    .toArray();
            for (const QJsonValue& message : messages) {
                if (message.toObject().value(u"msg"_s).toString() == text)
                    return true;
            }
            ReadConsole([] { return false; }, 300);
        }
        return false;
    }

    QTemporaryDir work;
    QProcess compositor;
    QString waylandDisplay;
    QProcess display;
    QProcess service;
    QProcess console;
    QByteArray displayNumber;
    QByteArray demo;
    QString controlToken;
    QElapsedTimer clock;
    QByteArray pending;
    std::vector<TickLine> ticks;
    int notices = 0;
    QStringList otherLines;
};

TEST_F(RealConsole, AMinuteWithSimulatedVisitors) {
    const int seconds = qEnvironmentVariableIntValue("ULMORA_LIVE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("ULMORA_LIVE_SECONDS")
                            : 60;
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(
        StartService({u"--simulate"_s, u"--seed"_s, u"7"_s, u"--visitors"_s, u"200"_s}));
    ASSERT_NO_FATAL_FAILURE(StartConsole());
    ReadConsole([this, seconds] { return clock.elapsed() >= seconds * 1000; },
                seconds * 1000 + 5000);

    ASSERT_EQ(console.state(), QProcess::Running) << "the console ended: " << Log().toStdString();
    ASSERT_GE(ticks.size(), size_t(seconds * 3 / 4)) << Log().toStdString();
    qint64 longestGap = 0;
    for (size_t i = 1; i < ticks.size(); ++i)
        longestGap = std::max(longestGap, ticks[i].atMs - ticks[i - 1].atMs);
    EXPECT_LT(longestGap, 5000) << "ticks stalled";

    const TickLine& last = ticks.back();
    EXPECT_EQ(last.operators, 7);
    EXPECT_GT(last.visitors, 0);
    EXPECT_TRUE(std::any_of(ticks.begin(), ticks.end(), [](const TickLine& tick) {
        return tick.dialogs > 0;
    })) << "no chat request reached the dialog list";
    EXPECT_GT(notices, 0);
    // The sign-in, the ticks and the pictures share their connections.
    EXPECT_LE(last.connections, 4);
}

TEST_F(RealConsole, APersonAnswersAVisitorAndClosesTheDialog) {
    ASSERT_NO_FATAL_FAILURE(StartDisplay());
    ASSERT_NO_FATAL_FAILURE(StartService({}));
    ASSERT_NO_FATAL_FAILURE(StartConsole());
    ASSERT_TRUE(ReadConsole([this] { return !ticks.empty(); }, 30000)) << Log().toStdString();

    const int visitor =
        Control("/control/visitors",
                R"({"site":101,"name":"Olga","ip":"10.0.0.5","page":"https://shop.example.com/"})")
            .value(u"id"_s)
            .toInt();
    ASSERT_GT(visitor, 0);
    Control("/control/visitors/request",
            R"({"id":)" + std::to_string(visitor) + R"(,"text":"Where is my order?"})");
    ASSERT_TRUE(ReadConsole([this] { return ticks.back().dialogs == 1; }, 20000))
        << Log().toStdString();

    // The dialog from the list, a reply typed over the greeting and sent with Ctrl+Enter.
    const QString window = MainWindow();
    ASSERT_FALSE(window.isEmpty());
    Xdo({u"windowmove"_s, window, u"0"_s, u"0"_s});
    Xdo({u"mousemove"_s, u"--window"_s, window, u"100"_s, u"355"_s, u"click"_s, u"1"_s});
    Xdo({u"mousemove"_s, u"--window"_s, window, u"560"_s, u"520"_s, u"click"_s, u"1"_s});
    Xdo({u"key"_s, u"--clearmodifiers"_s, u"ctrl+a"_s});
    Xdo({u"type"_s, u"--delay"_s, u"30"_s, u"Your order is on its way"_s});
    Xdo({u"key"_s, u"--clearmodifiers"_s, u"ctrl+Return"_s});
    EXPECT_TRUE(VisitorSees(visitor, u"Your order is on its way<br>"_s, 20000));

    // The visitor's answer reaches the console.
    Control("/control/visitors/message",
            R"({"id":)" + std::to_string(visitor) + R"(,"text":"Thank you!"})");
    EXPECT_TRUE(ReadConsole([this] { return ticks.back().withNewMessages > 0; }, 20000));

    // The operator closes the dialog with the "x" of its panel.
    Xdo({u"mousemove"_s, u"--window"_s, window, u"192"_s, u"358"_s, u"click"_s, u"1"_s});
    EXPECT_TRUE(ReadConsole([this] { return ticks.back().dialogs == 0; }, 20000))
        << Log().toStdString();
    EXPECT_EQ(Control("/control/visitors/chat?id=" + std::to_string(visitor))
                  .value(u"operator"_s)
                  .toString(),
              QString());
    EXPECT_EQ(console.state(), QProcess::Running);

    // The desktop entry's quit action ends the signed-in console through its way out.
    QProcess quit;
    quit.setProcessEnvironment(console.processEnvironment());
    quit.start(QString::fromUtf8(ULMORA_CONSOLE_PROGRAM), {u"--quit"_s});
    ASSERT_TRUE(quit.waitForFinished(10000));
    EXPECT_EQ(quit.exitCode(), 0);
    ASSERT_TRUE(console.waitForFinished(10000)) << "the console did not end";
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.exitCode(), 0);
}

TEST_F(RealConsole, InAWaylandSessionTheConsoleRunsOnXWaylandAndPlacesTheNotice) {
    ASSERT_NO_FATAL_FAILURE(StartWaylandSession());
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService({}));
    ASSERT_NO_FATAL_FAILURE(StartConsole());
    ASSERT_TRUE(ReadConsole([this] { return !ticks.empty(); }, 30000)) << Log().toStdString();

    // Its windows are X windows: on Wayland, none would be on the X display.
    ASSERT_FALSE(MainWindow().isEmpty()) << "the main window is not on XWayland";

    // A new visitor raises the notice in the corner of the work area.
    Control("/control/visitors",
            R"({"site":101,"name":"Olga","ip":"10.0.0.5","page":"https://shop.example.com/"})");
    ASSERT_TRUE(ReadConsole([this] { return notices > 0; }, 20000)) << Log().toStdString();
    const QSize noticeSize(235, 123);
    std::optional<QRect> notice;
    ReadConsole(
        [this, &notice, noticeSize] {
            for (const auto& [window, geometry] : Windows()) {
                if (geometry.size() == noticeSize)
                    notice = geometry;
            }
            return notice.has_value();
        },
        10000);
    ASSERT_TRUE(notice) << "no notice window on the display";
    const QRect workArea = WorkArea();
    EXPECT_TRUE(workArea.contains(*notice)) << notice->x() << "," << notice->y();
    EXPECT_EQ(notice->right(), workArea.right());
    EXPECT_EQ(notice->bottom(), workArea.bottom());
}

} // namespace
