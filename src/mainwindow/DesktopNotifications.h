#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

class QDBusPendingCallWatcher;

// The desktop's session bus, or a connection that is not connected where only an autolaunched
// bus could be had (dbus-launch starts a bus that outlives the console).
QDBusConnection DesktopSessionBus();

// One notice as the desktop's notification service shows it. The body is plain text.
struct DesktopNotice {
    QString summary;
    QString body;
    // Stays until withdrawn, above "do not disturb": a chat request nobody answered.
    bool critical = false;
};

// The action keys of a notification: its body clicked, and the two buttons.
inline const QString DefaultAction = QStringLiteral("default");
inline const QString ReplyAction = QStringLiteral("reply");
inline const QString IgnoreAction = QStringLiteral("ignore");

// The arguments of one org.freedesktop.Notifications.Notify call.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = -1;
};
// desktopEntry: the application id, which names the icon and the desktop entry. A service that
// reads markup in bodies, or may, gets the body escaped, so nothing a visitor wrote becomes
// markup.
NotifyCall MakeNotifyCall(const DesktopNotice& notice, uint replacesId, const QString& desktopEntry,
                          bool serviceReadsMarkup);

// The desktop's notification service over D-Bus: at most one notification per key (a dialog's
// visitor id), a newer one replacing it. Nothing here waits on the bus: the calls are answered
// through the event loop.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    // Asks the service what it can do; checked() tells the answer.
    explicit DesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);

    // The service answered the last call made to it.
    bool Answers() const { return answers; }
    // Whether the first question has had its answer (or none could be asked).
    bool Checked() const { return checkedOnce; }
    // Shows the notice for the key, replacing the key's notification shown before.
    void Show(int32_t key, const DesktopNotice& notice);
    // Takes the key's notification off the screen.
    void Withdraw(int32_t key);
    // The keys that have a notification on the screen or on its way there.
    QList<int32_t> Keys() const { return shown.keys(); }

Q_SIGNALS:
    // Whether the service is there to take notices, after the first question or a failed call.
    void checked(bool answers);
    // The operator chose an action of the key's notification.
    void actionInvoked(int32_t key, const QString& action);
    // The service refused or did not answer: the notice needs another way to the operator.
    void undelivered(const DesktopNotice& notice);

private Q_SLOTS:
    void OnActionInvoked(uint id, const QString& action);
    void OnNotificationClosed(uint id, uint reason);

private:
    // A key's notification: its id at the service once known, and what waits for the answer
    // of the call in flight (the service gives an id only in its answer).
    struct Slot {
        uint id = 0;
        bool inFlight = false;
        bool hasNext = false;
        DesktopNotice next;
        bool withdraw = false;
    };

    // Asks the service what it can do; the answer comes as checked().
    void Ask();
    void Send(int32_t key, const DesktopNotice& notice);
    void Sent(int32_t key, const DesktopNotice& notice, QDBusPendingCallWatcher* watcher);
    void Close(uint id);
    std::optional<int32_t> KeyOf(uint id) const;

    QDBusConnection bus;
    bool answers = false;
    bool checkedOnce = false;
    // Whether the service shows markup in bodies; unknown until it has answered.
    std::optional<bool> readsMarkup;
    // Counts the changes of the name's owner: an answer from an earlier owner is dropped.
    int ownerGeneration = 0;
    QHash<int32_t, Slot> shown;
};
