// The screen lock, from stand-ins of logind and a screen saver on a private bus.
#include "platform/ScreenLock.h"

#include "ProcessUntil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Shared by the manager's answer and the registered session object; with different paths the lock
// would look for its session where nothing is.
const QString SessionPath = u"/org/freedesktop/login1/session/_32"_s;

class LoginManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // Zero means not asked yet, as no ordinary process has that number.
    uint askedPid = 0;

public Q_SLOTS:
    QDBusObjectPath GetSessionByPID(uint pid) {
        askedPid = pid;
        return QDBusObjectPath(SessionPath);
    }
};

class LoginSessionStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ LockedHint)

public:
    // Exported as a D-Bus property, so a read over the bus gives the current value of the field.
    bool LockedHint() const { return locked; }
    bool locked = false;
};

// logind as a system bus would carry it, here on the test's own bus.
class ScreenLockTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standIns.isConnected());
        ASSERT_TRUE(standIns.registerObject(u"/org/freedesktop/login1"_s, &manager,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(
            standIns.registerObject(SessionPath, &session, QDBusConnection::ExportAllProperties));
        // Comes last, so that both objects are in place once the service can be found.
        ASSERT_TRUE(standIns.registerService(u"org.freedesktop.login1"_s));
    }
    void TearDown() override {
        standIns.unregisterService(u"org.freedesktop.login1"_s);
        // Without this, connectToBus would return the old connection of that name to the next
        // test, with its object paths still taken.
        QDBusConnection::disconnectFromBus(u"standins"_s);
    }

    // Changes the property before announcing it, so a lock that reads the value late gets the same
    // answer as one that hears the signal.
    void SetLockedHint(bool locked) {
        session.locked = locked;
        QDBusMessage changed = QDBusMessage::createSignal(
            SessionPath, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
        // The standard body of PropertiesChanged: the interface, the changed values, and the names
        // of properties invalidated without a value, here none. IdleHint comes along as a change
        // that has nothing to do with the lock.
        changed << u"org.freedesktop.login1.Session"_s
                << QVariantMap{{u"LockedHint"_s, locked}, {u"IdleHint"_s, false}} << QStringList();
        ASSERT_TRUE(standIns.send(changed));
    }

    void ScreenSaverActive(bool active) {
        QDBusMessage changed =
            QDBusMessage::createSignal(u"/org/freedesktop/ScreenSaver"_s,
                                       u"org.freedesktop.ScreenSaver"_s, u"ActiveChanged"_s);
        changed << active;
        ASSERT_TRUE(standIns.send(changed));
    }

    // A connection separate from sessionBus(), which the lock uses; calls between the two
    // therefore travel over the bus.
    QDBusConnection standIns =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"standins"_s);
    LoginManagerStandIn manager;
    LoginSessionStandIn session;
};

TEST_F(ScreenLockTest, FollowsTheLockedHintOfThisProcesssSession) {
    platform::ScreenLock lock(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
    // The lookup is asynchronous, so the process number can be checked only after events have run.
    ASSERT_TRUE(ProcessUntil([&] { return manager.askedPid != 0; }));
    EXPECT_EQ(manager.askedPid, uint(getpid()));
    EXPECT_FALSE(lock.Locked());
    SetLockedHint(true);
    EXPECT_TRUE(ProcessUntil([&] { return lock.Locked(); }));
    SetLockedHint(false);
    EXPECT_TRUE(ProcessUntil([&] { return !lock.Locked(); }));
}

TEST_F(ScreenLockTest, ASessionLockedAtStartIsSeenLocked) {
    // Set before the lock exists and never signalled, so only reading the property at start can
    // reveal it.
    session.locked = true;
    platform::ScreenLock lock(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
    EXPECT_TRUE(ProcessUntil([&] { return lock.Locked(); }));
}

TEST_F(ScreenLockTest, FollowsAScreenSaversActiveChanged) {
    // Without logind: only the screen saver tells.
    const QDBusConnection noSystemBus(u"ulmora-no-system-bus"_s);
    platform::ScreenLock lock(noSystemBus, QDBusConnection::sessionBus());
    // Sent straight after construction: D-Bus keeps no signals for late subscribers, so the lock
    // must be listening by the time its constructor returns.
    ScreenSaverActive(true);
    EXPECT_TRUE(ProcessUntil([&] { return lock.Locked(); }));
    ScreenSaverActive(false);
    EXPECT_TRUE(ProcessUntil([&] { return !lock.Locked(); }));
}

} // namespace

#include "ScreenLockTest.moc"
