#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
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

} // namespace
