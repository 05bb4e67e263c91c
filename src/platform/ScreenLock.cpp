/*
 * Keeps two independent flags, one fed by screen savers on the session bus and one by logind on
 * the system bus; either alone makes the screen count as locked. Screen saver signals are
 * subscribed to at once, while logind is first asked for this process's session, and its reply
 * starts both the subscription and the first read. Both flags start false, so the screen counts as
 * unlocked until a message says otherwise.
 */
#include "platform/ScreenLock.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

const QString Login = u"org.freedesktop.login1"_s;
const QString LoginSession = u"org.freedesktop.login1.Session"_s;
const QString Properties = u"org.freedesktop.DBus.Properties"_s;
const QString LockedHint = u"LockedHint"_s;

} // namespace

ScreenLock::ScreenLock(const QDBusConnection& systemBus, const QDBusConnection& sessionBus,
                       QObject* parent)
    : QObject(parent)
    , systemBus(systemBus) {
    // Screen savers send it from an object path of their choosing.
    QDBusConnection(sessionBus)
        .connect(QString(), QString(), u"org.freedesktop.ScreenSaver"_s, u"ActiveChanged"_s, this,
                 SLOT(ScreenSaverActiveChanged(bool)));
    if (systemBus.isConnected())
        FindSession();
}

void ScreenLock::FindSession() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(Login, u"/org/freedesktop/login1"_s,
                                       u"org.freedesktop.login1.Manager"_s, u"GetSessionByPID"_s);
    // The cast fixes the argument's D-Bus type: logind's method takes an unsigned 32-bit number,
    // and a plain pid_t would go out as a signed one.
    call << uint(getpid());
    // The watcher is a child of this object, so a reply that comes after destruction runs no
    // callback.
    auto* watcher = new QDBusPendingCallWatcher(systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                // Outside a logind session only a screen saver can tell.
                if (reply.isError())
                    return;
                sessionPath = reply.value().path();
                // Subscribed before the first read, so a lock that falls between the two is not
                // missed. ReadLockedHint needs sessionPath, set just above.
                systemBus.connect(
                    Login, sessionPath, Properties, u"PropertiesChanged"_s, this,
                    SLOT(SessionPropertiesChanged(QString, QVariantMap, QStringList)));
                ReadLockedHint();
            });
}

void ScreenLock::ReadLockedHint() {
    QDBusMessage call = QDBusMessage::createMethodCall(Login, sessionPath, Properties, u"Get"_s);
    call << LoginSession << LockedHint;
    auto* watcher = new QDBusPendingCallWatcher(systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                // A failed read keeps the last known value.
                if (!reply.isError())
                    sessionLocked = reply.value().variant().toBool();
            });
}

void ScreenLock::ScreenSaverActiveChanged(bool active) {
    screenSaverActive = active;
}

void ScreenLock::SessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                          const QStringList& invalidated) {
    if (interface != LoginSession)
        return;
    // The signal either carries the new value or only names the property as outdated; in the
    // second case the value has to be fetched.
    if (changed.contains(LockedHint))
        sessionLocked = changed.value(LockedHint).toBool();
    else if (invalidated.contains(LockedHint))
        ReadLockedHint();
}

} // namespace platform
