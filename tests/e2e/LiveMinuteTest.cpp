// The real console program on a virtual display against the stand-in service with simulated
// visitors, for a minute: it must stay up, tick steadily over few connections, and show visitors,
// chat requests and the notice.
#include "platform/DataProtection.h"
#include "platform/SettingsStore.h"
#include "service/Endpoints.h"
#include "service/Readers.h"
#include "service/ServiceClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Runs the event loop until the process has printed a whole line on standard output.
QByteArray ReadLine(QProcess& process, int timeoutMs = 30000) {
    // Gives the line without its line end, or nothing when the time is up or the process has
    // ended. A line already received is still returned after the process has ended, because the
    // loop asks for it first.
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
    // Just the first equals sign splits, so A=b=c sets A to b=c. A word with no equals sign, or
    // with no name before it, is passed over.
    for (const QByteArray& assignment : line.split(' ')) {
        const qsizetype equals = assignment.indexOf('=');
        if (equals > 0)
            qputenv(assignment.left(equals).constData(), assignment.mid(equals + 1));
    }
}

// Gives the text after the name up to the next white space, or an empty string if the name is not
// there. The name goes into the pattern unescaped, so it must hold no characters special to
// regular expressions.
QString ValueOf(const QByteArray& line, const char* name) {
    const QRegularExpression pattern(QString::fromLatin1(name) + u"=(\\S+)"_s);
    return pattern.match(QString::fromUtf8(line)).captured(1);
}

// Ends the process when the scope is left, also when a fatal assertion returns from the test
// early. It keeps a reference, so it has to be declared after its QProcess in order to be
// destroyed before it.
class Stopped {
public:
    explicit Stopped(QProcess& process)
        : process(process) {}
    ~Stopped() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        // terminate only asks. A process still there after five seconds is killed, and the last
        // wait lets QProcess see its end.
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }

private:
    QProcess& process;
};

// The figures of one update line in the console's log. atMs is the time at which the test read the
// line, which can be later than the time it was written.
struct TickLine {
    qint64 atMs = 0;
    double applyMs = 0;
    int operators = 0;
    int visitors = 0;
    int dialogs = 0;
    int connections = 0;
};

TEST(LiveMinute, TheConsoleRunsWithVisitorsRequestsAndNotices) {
    // Unset, zero, negative or not a number: each of these falls back to 60 seconds.
    const int seconds = qEnvironmentVariableIntValue("ULMORA_LIVE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("ULMORA_LIVE_SECONDS")
                            : 60;
    QTemporaryDir work;

    // The processes are declared in the order they need each other. Their guards run in reverse,
    // so the console stops first, then the service, then the display.
    QProcess display;
    // With -displayfd 1 the server picks a free display itself and prints its number on standard
    // output.
    display.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s,
                              u"-nolisten"_s, u"tcp"_s});
    Stopped displayStops(display);
    const QByteArray displayNumber = ReadLine(display);
    ASSERT_FALSE(displayNumber.isEmpty()) << "no virtual display";

    QProcess service;
    // Port 0 leaves the choice of a free port to the system, so the address has to be read from
    // the program's output.
    service.start(QString::fromUtf8(ULMORA_DEVSERVICE_PROGRAM),
                  {u"--port"_s, u"0"_s, u"--data-dir"_s, work.filePath(u"service"_s),
                   u"--simulate"_s, u"--seed"_s, u"7"_s, u"--visitors"_s, u"200"_s});
    Stopped serviceStops(service);
    // Three lines come in a fixed order. The middle one is read and dropped, as otherwise the demo
    // sign-in would be taken from the wrong line.
    const QByteArray endpoints = ReadLine(service);
    ReadLine(service); // the control token
    const QByteArray demo = ReadLine(service);
    ASSERT_TRUE(endpoints.startsWith("ULMORA_SERVICE_BASE=")) << endpoints.toStdString();
    ExportAssignments(endpoints);

    // Signed in once by hand and remembered, so the console signs in by itself at its start.
    ServiceClient client;
    const QString cookie =
        GetJsonString(PostSignInByHand(client, ValueOf(demo, "ULMORA_DEMO_LOGIN"),
                                       ValueOf(demo, "ULMORA_DEMO_PASSWORD")),
                      "cookies");
    ASSERT_NE(cookie, u"0"_s);
    // The order matters: first where the key is kept, then the cookie, then the flag, all before
    // the console starts.
    platform::SetKeyStoreForTests(platform::KeyStore::KeyFile);
    ASSERT_EQ(platform::WriteStoredCookie(cookie), platform::CookieWrite::Stored);
    platform::WriteStoredLogedin(true);

    QProcess console;
    // Copied after the service's endpoints were exported, so the console receives them too.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, u":"_s + QString::fromLatin1(displayNumber));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // Turns on the info messages; the ticks and notices counted below are read from the log.
    environment.insert(u"QT_LOGGING_RULES"_s, u"ulmora.*.info=true"_s);
    environment.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
    // No session bus: the key is in the key file, where this test put it.
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    console.setProcessEnvironment(environment);
    console.setProcessChannelMode(QProcess::SeparateChannels);
    console.start(QString::fromUtf8(ULMORA_CONSOLE_PROGRAM));
    Stopped consoleStops(console);
    ASSERT_TRUE(console.waitForStarted());

    const QRegularExpression tickPattern(
        u"update applied in ([0-9.]+) ms: (\\d+) operators, (\\d+) visitors, (\\d+) dialogs, "
        "(\\d+) connections"_s);
    std::vector<TickLine> ticks;
    int notices = 0;
    QStringList otherLines;
    QElapsedTimer clock;
    clock.start();
    // Keeps the beginning of an unfinished line until the rest arrives, so a tick split between
    // two reads is still matched.
    QByteArray pending;
    // Also ends early if the console stops; the assertion after the loop tells the two cases
    // apart.
    while (clock.elapsed() < seconds * 1000 && console.state() == QProcess::Running) {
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
                                 tick.captured(4).toInt(), tick.captured(5).toInt()});
            } else if (line.contains(u"notice raised:"_s)) {
                ++notices;
            } else if (otherLines.size() < 20) {
                // Up to twenty lines that are neither ticks nor notices are kept to explain a
                // failure.
                otherLines.append(line);
            }
        }
    }

    ASSERT_EQ(console.state(), QProcess::Running)
        << "the console ended: " << otherLines.join(u'\n').toStdString();
    // Three ticks for every four seconds, 45 in a minute, which leaves room for the time the
    // console needs to start.
    ASSERT_GE(ticks.size(), size_t(seconds * 3 / 4)) << otherLines.join(u'\n').toStdString();
    qint64 longestGap = 0;
    for (size_t i = 1; i < ticks.size(); ++i)
        longestGap = std::max(longestGap, ticks[i].atMs - ticks[i - 1].atMs);
    // Measured between ticks only; the time from the start to the first tick is not part of it.
    EXPECT_LT(longestGap, 5000) << "ticks stalled";

    const TickLine& last = ticks.back();
    EXPECT_EQ(last.operators, 7);
    EXPECT_GT(last.visitors, 0);
    // A request may be over by the last tick, so any tick that showed a dialog is enough.
    EXPECT_TRUE(std::any_of(ticks.begin(), ticks.end(), [](const TickLine& tick) {
        return tick.dialogs > 0;
    })) << "no chat request reached the dialog list";
    EXPECT_GT(notices, 0);
    // The sign-in, the ticks and the pictures share their connections.
    EXPECT_LE(last.connections, 4);
}

} // namespace
