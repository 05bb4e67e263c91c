#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform {

// Whether the user's screen is locked: logind's word for this process's session, or a screen
// saver's on the session bus.
class ScreenLock : public QObject {
    Q_OBJECT

public:
    // systemBus: where logind answers; tests give a bus of their own.
    ScreenLock(const QDBusConnection& systemBus, const QDBusConnection& sessionBus,
               QObject* parent = nullptr);

    bool Locked() const { return sessionLocked || screenSaverActive; }

private Q_SLOTS:
    void ScreenSaverActiveChanged(bool active);
    void SessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);

private:
    void FindSession();
    void ReadLockedHint();

    QDBusConnection systemBus;
    QString sessionPath;
    bool sessionLocked = false;
    bool screenSaverActive = false;
};

} // namespace platform
