#include "mainwindow/UpdateCycle.h"

#include "mainwindow/DesktopNotifications.h"
#include "platform/IdleTime.h"
#include "platform/ScreenLock.h"
#include "service/Readers.h"

#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QTimer>

using namespace Qt::StringLiterals;

std::optional<QString> NextPresence(const PresenceReading& reading, const QString& label) {
    using namespace std::chrono_literals;
    if (label == OnlineStatus && (reading.screenLocked || reading.idle >= AwayAfterIdle))
        return AwayStatus;
    if (label != AwayStatus || reading.screenLocked || !reading.previous)
        return std::nullopt;
    // Input since the previous tick: the last input came after it, or later than it was then
    // said to be. A source that answers a moment late (the idle monitor on the bus) tells of
    // input a tick late, and its answers carry their delays: a second's leeway keeps those
    // from passing for input.
    const PresenceReading::Previous& previous = *reading.previous;
    const bool input =
        reading.idle < previous.since || reading.idle + 1s < previous.idle + previous.since;
    return input ? std::optional(OnlineStatus) : std::nullopt;
}

std::optional<bool> TypingSignal(const QString& text, const QString& lastText, int32_t sentState) {
    if (text != lastText && sentState != 1)
        return true;
    if (text == lastText && sentState != 2)
        return false;
    return std::nullopt;
}

QString UnreachableLine(const QDateTime& since) {
    return u"Отсутствует связь с сервером с "_s + since.toString(u"HH:mm:ss"_s);
}

QString AttentionText(int unreadDialogs, int waitingRequests) {
    QStringList parts;
    if (unreadDialogs > 0)
        parts.append(u"непрочитанных: %1"_s.arg(unreadDialogs));
    if (waitingRequests > 0)
        parts.append(u"запросов: %1"_s.arg(waitingRequests));
    return parts.join(u", "_s);
}

QIcon MarkedIcon(const QIcon& icon) {
    QPixmap picture = icon.pixmap(32, 32);
    if (picture.isNull())
        picture = QPixmap(32, 32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0xE5, 0x39, 0x35));
    const int size = picture.width() / 2;
    painter.drawEllipse(picture.width() - size - 1, 1, size, size);
    painter.end();
    return QIcon(picture);
}

UpdateCycle::UpdateCycle(QObject* parent)
    : QObject(parent)
    , UpdateTimer(new QTimer(this))
    , CursorPos([] { return QCursor::pos(); })
    , Now([] { return QDateTime::currentDateTime(); })
    , SteadyNow([] { return std::chrono::steady_clock::now(); }) {
    UpdateTimer->setInterval(1000);
    IdleTime = [this] {
        if (!desktopIdle) {
            const auto steady = [this] { return SteadyNow(); };
            desktopIdle = std::make_unique<platform::IdleTime>(
                platform::DesktopIdleSources(DesktopSessionBus(), AwayAfterIdle, steady),
                [this] { return CursorPos(); }, steady);
        }
        return desktopIdle->Idle();
    };
    ScreenLocked = [this] {
        if (!screenLock)
            screenLock = std::make_unique<platform::ScreenLock>(QDBusConnection::systemBus(),
                                                                DesktopSessionBus());
        return screenLock->Locked();
    };
}

UpdateCycle::~UpdateCycle() = default;

PresenceReading UpdateCycle::ReadPresence() {
    const std::chrono::steady_clock::time_point now = SteadyNow();
    PresenceReading reading{IdleTime(), std::nullopt, ScreenLocked()};
    if (LastPresenceReading)
        reading.previous = PresenceReading::Previous{
            LastIdle,
            std::chrono::duration_cast<std::chrono::milliseconds>(now - *LastPresenceReading)};
    LastPresenceReading = now;
    LastIdle = reading.idle;
    return reading;
}
