#include "mainwindow/DesktopNotifications.h"

#include "widgets/UiHelpers.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QGuiApplication>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString NotificationsService = u"org.freedesktop.Notifications"_s;
const QString NotificationsPath = u"/org/freedesktop/Notifications"_s;
const QString NotificationsInterface = u"org.freedesktop.Notifications"_s;

} // namespace

QDBusConnection DesktopSessionBus() {
    const QString unconnected = u"ulmora-no-session-bus"_s;
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
        // libdbus tries the entries in order, so an autolaunch one is reached when those
        // before it fail.
        for (const QByteArray& entry : qgetenv("DBUS_SESSION_BUS_ADDRESS").split(';')) {
            if (entry.trimmed().startsWith("autolaunch:"))
                return QDBusConnection(unconnected);
        }
        return QDBusConnection::sessionBus();
    }
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty())
        return QDBusConnection(unconnected);
    // The socket a systemd user session keeps for its bus.
    const QByteArray socket = runtimeDir + "/bus";
    struct stat info {};
    if (stat(socket.constData(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != geteuid())
        return QDBusConnection(unconnected);
    return QDBusConnection::connectToBus(u"unix:path="_s + QFile::decodeName(socket),
                                         u"ulmora-session-bus"_s);
}

NotifyCall MakeNotifyCall(const DesktopNotice& notice, uint replacesId, const QString& desktopEntry,
                          bool serviceReadsMarkup) {
    NotifyCall call;
    call.appName = ApplicationTitle;
    call.replacesId = replacesId;
    call.appIcon = desktopEntry;
    call.summary = notice.summary;
    call.body = serviceReadsMarkup ? notice.body.toHtmlEscaped() : notice.body;
    call.actions = {DefaultAction, u"Открыть"_s, ReplyAction,
                    u"Ответить"_s, IgnoreAction, u"Игнор"_s};
    // 0 low, 1 normal, 2 critical.
    call.hints.insert(u"urgency"_s, QVariant::fromValue<uchar>(notice.critical ? 2 : 1));
    call.hints.insert(u"category"_s, u"im.received"_s);
    // The console plays its own sound, or none when muted.
    call.hints.insert(u"suppress-sound"_s, true);
    if (!desktopEntry.isEmpty())
        call.hints.insert(u"desktop-entry"_s, desktopEntry);
    // A critical notification stays until the console withdraws it; 0 is "never expires".
    call.expireTimeout = notice.critical ? 0 : -1;
    return call;
}

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus(std::move(bus)) {
    if (!this->bus.isConnected()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                checkedOnce = true;
                Q_EMIT checked(false);
            },
            Qt::QueuedConnection);
        return;
    }
    this->bus.connect(NotificationsService, NotificationsPath, NotificationsInterface,
                      u"ActionInvoked"_s, this, SLOT(OnActionInvoked(uint, QString)));
    this->bus.connect(NotificationsService, NotificationsPath, NotificationsInterface,
                      u"NotificationClosed"_s, this, SLOT(OnNotificationClosed(uint, uint)));

    // Any change of the name's owner (a service that starts later, restarts, leaves, or takes
    // the name over from another with "replace") makes a new service: what the old one could
    // do and showed no longer holds. The corner notice stands in until the new one answers.
    auto* service = new QDBusServiceWatcher(NotificationsService, this->bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(service, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                ++ownerGeneration;
                readsMarkup.reset();
                shown.clear();
                if (answers) {
                    answers = false;
                    Q_EMIT checked(false);
                }
                if (!newOwner.isEmpty())
                    Ask();
            });
    Ask();
}

void DesktopNotifications::Ask() {
    const QDBusMessage question = QDBusMessage::createMethodCall(
        NotificationsService, NotificationsPath, NotificationsInterface, u"GetCapabilities"_s);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(question), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation = ownerGeneration](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                // The answer of a service that has since given up the name tells nothing.
                if (generation != ownerGeneration)
                    return;
                const QDBusPendingReply<QStringList> reply = *call;
                answers = !reply.isError();
                if (answers)
                    readsMarkup = reply.value().contains(u"body-markup"_s);
                checkedOnce = true;
                Q_EMIT checked(answers);
            });
}

void DesktopNotifications::Show(int32_t key, const DesktopNotice& notice) {
    Slot& slot = shown[key];
    slot.withdraw = false;
    if (slot.inFlight) {
        // Sent when the id to replace is known, so that the key keeps one notification.
        slot.next = notice;
        slot.hasNext = true;
        return;
    }
    Send(key, notice);
}

void DesktopNotifications::Send(int32_t key, const DesktopNotice& notice) {
    Slot& slot = shown[key];
    slot.inFlight = true;
    slot.hasNext = false;
    slot.next = {};
    // Until the service has said it shows bodies as plain text, the body is escaped.
    const NotifyCall call = MakeNotifyCall(notice, slot.id, QGuiApplication::desktopFileName(),
                                           readsMarkup.value_or(true));
    QDBusMessage message = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath,
                                                          NotificationsInterface, u"Notify"_s);
    message << call.appName << call.replacesId << call.appIcon << call.summary << call.body
            << call.actions << call.hints << call.expireTimeout;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key, notice, generation = ownerGeneration](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                if (generation == ownerGeneration) {
                    Sent(key, notice, answer);
                } else if (answer->isError()) {
                    // Sent to a service that has since given up the name, and lost with it.
                    Q_EMIT undelivered(notice);
                }
            });
}

void DesktopNotifications::Sent(int32_t key, const DesktopNotice& notice,
                                QDBusPendingCallWatcher* watcher) {
    const QDBusPendingReply<uint> reply = *watcher;
    const auto found = shown.find(key);
    if (found == shown.end())
        return;
    Slot& slot = *found;
    slot.inFlight = false;
    if (reply.isError()) {
        qWarning("The desktop's notification service did not take a notice: %s",
                 qPrintable(reply.error().message()));
        shown.erase(found);
        if (answers) {
            answers = false;
            Q_EMIT checked(false);
        }
        Q_EMIT undelivered(notice);
        return;
    }
    slot.id = reply.value();
    if (slot.withdraw) {
        Close(slot.id);
        shown.erase(found);
    } else if (slot.hasNext) {
        // A copy: sending clears the slot's waiting notice.
        Send(key, DesktopNotice(slot.next));
    }
}

void DesktopNotifications::Withdraw(int32_t key) {
    const auto found = shown.find(key);
    if (found == shown.end())
        return;
    if (found->inFlight) {
        found->withdraw = true;
        found->hasNext = false;
        found->next = {};
        return;
    }
    Close(found->id);
    shown.erase(found);
}

void DesktopNotifications::Close(uint id) {
    if (id == 0)
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        NotificationsService, NotificationsPath, NotificationsInterface, u"CloseNotification"_s);
    message << id;
    bus.asyncCall(message);
}

std::optional<int32_t> DesktopNotifications::KeyOf(uint id) const {
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        if (it->id == id && id != 0)
            return it.key();
    }
    return std::nullopt;
}

void DesktopNotifications::OnActionInvoked(uint id, const QString& action) {
    // Other programs' notifications come through the same signal.
    if (const std::optional<int32_t> key = KeyOf(id))
        Q_EMIT actionInvoked(*key, action);
}

void DesktopNotifications::OnNotificationClosed(uint id, uint /*reason*/) {
    const std::optional<int32_t> key = KeyOf(id);
    if (!key)
        return;
    Slot& slot = shown[*key];
    // A replacement on its way keeps the key; it will get a fresh id.
    if (slot.inFlight)
        slot.id = 0;
    else
        shown.remove(*key);
}
