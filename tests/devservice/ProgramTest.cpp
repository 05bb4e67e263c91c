/*
 * Runs the service program as a child process and judges it from outside, by its output, its exit
 * code, the files in its data directory and its answers to requests. Start launches it and parses
 * the printed lines into a Started. The tests put the base address and CA file from there into the
 * environment before they make a ServiceClient, and end a serving program with terminate().
 */
#include "ScopedEnvironment.h"
#include "service/Endpoints.h"
#include "service/Readers.h"
#include "service/ServiceClient.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The cookie the requests of the running test carry, as the console's session would.
QString CookieValue = QStringLiteral("0");

// Filled by position from the capture groups in Start, so the order of the first six groups and of
// these members must stay the same.
struct Started {
    QString base;
    QString caFile;
    QString token;
    QString login;
    QString password;
    QString more; // lines after the three, with --simulate
};

// Starts the program and reads the lines it prints once it serves: three, and with
// --simulate a fourth.
std::optional<Started> Start(QProcess& program, const QStringList& arguments) {
    program.start(QString::fromUtf8(ULMORA_DEVSERVICE_EXE), arguments);
    if (!program.waitForStarted())
        return std::nullopt;
    // Sets when reading stops, as a serving program never closes its output. If fewer lines come,
    // waitForReadyRead fails after 30 seconds of silence or when the program ends, and the match
    // below then reports what was printed.
    const qsizetype expected = arguments.contains(u"--simulate"_s) ? 4 : 3;
    QByteArray out;
    while (out.count('\n') < expected && program.waitForReadyRead(30000))
        out += program.readAllStandardOutput();
    // The last group takes everything after the third line, line feeds included, so a test can
    // also see output that should not be there. Paths, login and password must hold no white
    // space, or \S+ won't match them.
    const QRegularExpression lines(
        u"^ULMORA_SERVICE_BASE=(https://127\\.0\\.0\\.1:\\d+) ULMORA_CA_FILE=(\\S+)\n"
        "ULMORA_CONTROL_TOKEN=([0-9a-f]{48})\n"
        "ULMORA_DEMO_LOGIN=(\\S+) ULMORA_DEMO_PASSWORD=(\\S+)\n(.*)$"_s,
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = lines.match(QString::fromUtf8(out));
    if (!match.hasMatch()) {
        ADD_FAILURE() << "printed: " << out.toStdString();
        return std::nullopt;
    }
    return Started{match.captured(1), match.captured(2), match.captured(3),
                   match.captured(4), match.captured(5), match.captured(6)};
}

TEST(DevServiceProgram, PrintsWhereItServesAndStopsCleanly) {
    QTemporaryDir dataDir;
    const QStringList arguments{u"--port"_s, u"0"_s, u"--data-dir"_s, dataDir.path()};
    QProcess program;
    const std::optional<Started> started = Start(program, arguments);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->more, u""_s) << "three lines and nothing else";
    EXPECT_EQ(started->caFile, dataDir.filePath(u"ca.pem"_s));
    // Qt reports the owner's rights a second time as the current user's, so this means read and
    // write for the owner and nothing for group or others.
    EXPECT_EQ(QFile::permissions(dataDir.filePath(u"ca-key.pem"_s)),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    ScopedEnvironment environment;
    environment.Set("ULMORA_SERVICE_BASE", started->base.toUtf8());
    environment.Set("ULMORA_CA_FILE", started->caFile.toUtf8());
    {
        ServiceClient client;
        const QString reply = PostSignInByHand(client, started->login, started->password);
        EXPECT_EQ(GetJsonString(reply, "cookies").size(), 64);
    }
    // On Unix this sends SIGTERM. A program that didn't handle it would be reported as a crash, so
    // a normal exit with code 0 shows that it shut down by itself.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(program.readAllStandardError().contains(started->password.toUtf8()));

    // The next start keeps the CA a console already trusts.
    QFile ca(started->caFile);
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    // Read before the second start, which uses the same data directory and could replace the file.
    const QByteArray firstCa = ca.readAll();
    ca.close();
    QProcess again;
    const std::optional<Started> restarted = Start(again, arguments);
    ASSERT_TRUE(restarted);
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    EXPECT_EQ(ca.readAll(), firstCa);
    EXPECT_NE(restarted->token, started->token);
    {
        // The base address is set anew because the port can differ after a restart; the CA
        // variable still names the same path.
        environment.Set("ULMORA_SERVICE_BASE", restarted->base.toUtf8());
        ServiceClient client;
        EXPECT_NO_THROW(PostSignInWithCookie(client, u"0"_s));
    }
    again.terminate();
    EXPECT_TRUE(again.waitForFinished(30000));
}

TEST(DevServiceProgram, RefusesWhatItCannotUse) {
    QTemporaryDir dataDir;
    QTemporaryDir other;
    QFile broken(other.filePath(u"demo.json"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(R"({"account":"x","demoPassword":"p","pictures":".","sites":[],"operators":[]})");
    // Writes the buffered text to disk before the program opens the file.
    broken.close();
    const struct {
        QStringList arguments;
        const char* reason;
    } cases[] = {
        {{u"--port"_s, u"70000"_s}, "--port"},
        {{u"--port"_s, u"0"_s, u"--demo-data"_s, other.filePath(u"none.json"_s)}, "cannot be read"},
        {{u"--port"_s, u"0"_s, u"--demo-data"_s, broken.fileName()}, "no operators"},
        {{u"--port"_s, u"0"_s, u"--simulate"_s, u"--visitors"_s, u"-1"_s}, "--visitors"},
        {{u"--port"_s, u"0"_s, u"--simulate"_s, u"--seed"_s, u"x"_s}, "--seed"},
        {{u"--port"_s, u"0"_s, u"--seed"_s, u"5"_s}, "belong to --simulate"},
        {{u"--port"_s, u"0"_s, u"--chat-requests"_s, u"30"_s}, "belong to --simulate"},
        {{u"--port"_s, u"0"_s, u"--simulate"_s, u"--chat-requests"_s, u"-1"_s}, "--chat-requests"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        QProcess program;
        program.start(QString::fromUtf8(ULMORA_DEVSERVICE_EXE),
                      c.arguments + QStringList{u"--data-dir"_s, dataDir.path()});
        // Arguments that were wrongly accepted would leave the program serving, and this wait
        // would then fail after 30 seconds.
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_TRUE(program.readAllStandardError().contains(c.reason));
    }
}

TEST(DevServiceProgram, SimulatesWhenAsked) {
    QProcess help;
    help.start(QString::fromUtf8(ULMORA_DEVSERVICE_EXE), {u"--help"_s});
    ASSERT_TRUE(help.waitForFinished(30000));
    const QByteArray usage = help.readAllStandardOutput();
    for (const char* option : {"--simulate", "--seed <N>", "--visitors <N>"})
        EXPECT_TRUE(usage.contains(option)) << option;

    QTemporaryDir dataDir;
    QProcess program;
    const std::optional<Started> started =
        Start(program, {u"--port"_s, u"0"_s, u"--data-dir"_s, dataDir.path(), u"--simulate"_s,
                        u"--seed"_s, u"9"_s, u"--visitors"_s, u"80"_s});
    ASSERT_TRUE(started);
    EXPECT_EQ(started->more, u"ULMORA_SIMULATION_SEED=9 ULMORA_SIMULATION_VISITORS=80\n"_s);

    ScopedEnvironment environment;
    environment.Set("ULMORA_SERVICE_BASE", started->base.toUtf8());
    environment.Set("ULMORA_CA_FILE", started->caFile.toUtf8());
    {
        ServiceClient client;
        CookieValue = GetJsonString(
            PostSignInByHand(client, u"zhanna@ulmora.example"_s, started->password), "cookies");
        // The program's own ticks bring the visitors; nothing signals them, so ask again.
        TUsersSB users;
        // Gives up after 100 rounds of 100 ms, about ten seconds plus the requests. With an eighth
        // of the missing visitors arriving each tick, 80 * (7/8)^6 is about 36 still missing, so
        // some six ticks are enough for 40, rounding aside.
        for (int attempt = 0; attempt < 100 && users.size() < 40; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ParseUsers(PostUpdate(client, CookieValue, UsersMsgTimeText({})), users);
        }
        EXPECT_GE(users.size(), 40) << "an eighth of the missing visitors arrive each tick";
    }
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
