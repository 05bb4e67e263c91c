#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "single_instance_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    return *application;
}

class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override { Application(); }

    QTemporaryDir folder;
    const QString name = folder.filePath(u"console"_s);
};

TEST_F(SingleInstanceTest, ASecondStartBringsTheFirstForwardAndEnds) {
    platform::SingleInstance first(name);
    ASSERT_TRUE(first.Claim());
    QSignalSpy asked(&first, &platform::SingleInstance::activationRequested);

    platform::SingleInstance second(name);
    EXPECT_FALSE(second.Claim());
    ASSERT_TRUE(asked.wait(5000));
    EXPECT_EQ(asked.size(), 1);

    // And again: the first keeps listening.
    platform::SingleInstance third(name);
    EXPECT_FALSE(third.Claim());
    ASSERT_TRUE(asked.wait(5000));
}

TEST_F(SingleInstanceTest, AQuitRequestReachesTheRunningConsoleOnlyAndClaimsNothing) {
    platform::SingleInstance nobody(name);
    EXPECT_FALSE(nobody.AskRunningConsoleToQuit()); // no console: nothing answers
    EXPECT_FALSE(QFile::exists(name));

    platform::SingleInstance first(name);
    ASSERT_TRUE(first.Claim());
    QSignalSpy quit(&first, &platform::SingleInstance::quitRequested);
    QSignalSpy shown(&first, &platform::SingleInstance::activationRequested);

    platform::SingleInstance asker(name);
    EXPECT_TRUE(asker.AskRunningConsoleToQuit());
    ASSERT_TRUE(quit.wait(5000));
    EXPECT_EQ(shown.size(), 0);
    // The asker did not take the socket over: a later start still reaches the first.
    platform::SingleInstance later(name);
    EXPECT_FALSE(later.Claim());
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(quit.size(), 1);
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedConsoleIsTakenOver) {
    // A socket file that nobody listens on any more, as a crash leaves it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    ASSERT_TRUE(QFile::exists(name));

    platform::SingleInstance next(name);
    EXPECT_TRUE(next.Claim());
}

TEST_F(SingleInstanceTest, OnlyTheUserCanReachTheSocket) {
    platform::SingleInstance first(name);
    ASSERT_TRUE(first.Claim());
    const QFile::Permissions others = QFile::ReadOther | QFile::WriteOther | QFile::ExeOther |
                                      QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup;
    EXPECT_EQ(QFile::permissions(name) & others, QFile::Permissions());
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheSocketLivesInAFolderOfTheUsersOwn) {
    const QString name = platform::SingleInstance::DefaultNameIn(QString(), folder.path());
    ASSERT_FALSE(name.isEmpty());
    const QString place = QFileInfo(name).path();
    EXPECT_EQ(QFileInfo(place).path(), folder.path());
    const QByteArray native = QFile::encodeName(place);
    struct stat found {};
    ASSERT_EQ(::lstat(native.constData(), &found), 0);
    EXPECT_TRUE(S_ISDIR(found.st_mode));
    EXPECT_EQ(found.st_uid, ::getuid());
    EXPECT_EQ(found.st_mode & 0777, 0700u);
    platform::SingleInstance first(name);
    ASSERT_TRUE(first.Claim());
    EXPECT_FALSE(platform::SingleInstance(name).Claim());

    // A folder of that name that others may enter, or a link, is not used: the console then
    // runs without watching for a second start.
    ASSERT_EQ(::chmod(native.constData(), 0777), 0);
    EXPECT_TRUE(platform::SingleInstance::DefaultNameIn(QString(), folder.path()).isEmpty());
    ASSERT_EQ(::chmod(native.constData(), 0700), 0);
    const QString other = folder.filePath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkdir(other));
    ASSERT_TRUE(QFile::remove(name));
    ASSERT_TRUE(QDir(place).removeRecursively());
    ASSERT_TRUE(QFile::link(other, place));
    EXPECT_TRUE(platform::SingleInstance::DefaultNameIn(QString(), folder.path()).isEmpty());
    platform::SingleInstance unwatched((QString()));
    EXPECT_TRUE(unwatched.Claim());
    EXPECT_FALSE(unwatched.AskRunningConsoleToQuit());
}

// Another user listening on the console's socket name is neither obeyed nor asked anything, and
// another user's requests reach no console. Needs root to act as another user.
TEST_F(SingleInstanceTest, ASocketOfAnotherUserIsNotTrustedEitherWay) {
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
    // The system's own, which any user may run.
    const QString python = QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s});
    if (::getuid() != 0 || setpriv.isEmpty() || python.isEmpty())
        GTEST_SKIP() << "needs root, setpriv and python3 to act as another user";
    // A shared folder, as the temporary folder is.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 01777), 0);
    const QStringList asNobody{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, python,
                               u"-c"_s};

    // The squatter: listens on the name, and ends when it has heard a request or none came.
    QProcess squatter;
    squatter.start(setpriv, asNobody + QStringList{u"import socket, sys\n"
                                                   "s = socket.socket(socket.AF_UNIX)\n"
                                                   "s.bind(sys.argv[1]); s.listen()\n"
                                                   "print('ready', flush=True)\n"
                                                   "s.settimeout(30)\n"
                                                   "c, _ = s.accept()\n"
                                                   "print('heard', c.recv(64), flush=True)\n"_s,
                                                   name});
    ASSERT_TRUE(squatter.waitForReadyRead(10000)) << squatter.readAllStandardError().constData();
    ASSERT_EQ(squatter.readLine().trimmed(), "ready");

    // The console does not end because of it: it takes the name over.
    platform::SingleInstance console(name);
    EXPECT_TRUE(console.Claim());
    squatter.kill();
    squatter.waitForFinished();

    // Another user asks the console to quit: nothing comes of it, even where the socket's own
    // permissions would let them in.
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0777), 0);
    QSignalSpy quit(&console, &platform::SingleInstance::quitRequested);
    QProcess asker;
    QSignalSpy asked(&asker, &QProcess::finished);
    asker.start(setpriv, asNobody + QStringList{u"import socket, sys\n"
                                                "s = socket.socket(socket.AF_UNIX)\n"
                                                "s.connect(sys.argv[1])\n"
                                                "s.settimeout(30)\n"
                                                "try:\n"
                                                "    s.sendall(b'quit\\n')\n"
                                                "    closed = s.recv(64) == b''\n"
                                                "except (BrokenPipeError, ConnectionResetError):\n"
                                                "    closed = True\n"
                                                "print('closed' if closed else 'open')\n"_s,
                                                name});
    ASSERT_TRUE(asked.wait(30000));
    EXPECT_EQ(asker.readAllStandardOutput().trimmed(), "closed")
        << asker.readAllStandardError().constData();
    EXPECT_EQ(quit.size(), 0);

    // The user's own request still reaches it.
    platform::SingleInstance own(name);
    EXPECT_TRUE(own.AskRunningConsoleToQuit());
    ASSERT_TRUE(quit.wait(5000));
}

} // namespace
