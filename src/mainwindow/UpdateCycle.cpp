#include "mainwindow/UpdateCycle.h"

#include "mainwindow/DesktopNotifications.h"
#include "platform/IdleTime.h"
#include "platform/ScreenLock.h"
#include "service/Endpoints.h"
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
    , CursorPos([] { return QCursor::pos(); })
    , Now([] { return QDateTime::currentDateTime(); })
    , SteadyNow([] { return std::chrono::steady_clock::now(); })
    , updateTimer(new QTimer(this))
    , replyReader(std::make_shared<UpdateReplyReader>()) {
    updateTimer->setInterval(1000);
    connect(updateTimer, &QTimer::timeout, this, &UpdateCycle::due);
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

void UpdateCycle::Start() {
    presenceAtService = OnlineStatus;
    updateTimer->start();
}

void UpdateCycle::Stop() {
    updateTimer->stop();
    ++stops;
}

bool UpdateCycle::Active() const {
    return updateTimer->isActive();
}

UpdateCycle::TickInProgress::TickInProgress(UpdateCycle* cycle)
    : cycle(cycle) {
    cycle->tickRunning = true;
}

UpdateCycle::TickInProgress::~TickInProgress() {
    if (cycle)
        cycle->tickRunning = false;
}

PresenceReading UpdateCycle::ReadPresence() {
    const std::chrono::steady_clock::time_point now = SteadyNow();
    PresenceReading reading{IdleTime(), std::nullopt, ScreenLocked()};
    if (lastPresenceReading)
        reading.previous = PresenceReading::Previous{
            lastIdle,
            std::chrono::duration_cast<std::chrono::milliseconds>(now - *lastPresenceReading)};
    lastPresenceReading = now;
    lastIdle = reading.idle;
    return reading;
}

QCoro::Task<> UpdateCycle::ReportPresence(OperationClient client, QString cookie, QString shown,
                                          std::function<void(const QString&)> show) {
    // The label changes before the post: a change the service does not take still shows.
    const std::optional<QString> changed = NextPresence(ReadPresence(), shown);
    if (changed) {
        shown = *changed;
        show(shown);
    }
    // A change is posted at once, and its failure ends the tick. A status the service did not
    // take is posted again at the next ticks, whose update goes on whether or not it is taken:
    // the service never keeps a presence the label no longer shows, and an away operator still
    // gets every request.
    if ((shown != OnlineStatus && shown != AwayStatus) || shown == presenceAtService)
        co_return;
    const Run run = CurrentRun();
    auto post = OnRequestPool(std::move(client), [cookie, shown](ServiceClient& service) {
        PostOperatorStatus(service, cookie, shown);
    });
    try {
        co_await post;
        if (run.Stale())
            co_return;
        presenceAtService = shown;
    } catch (const ServiceFailure&) {
        if (changed)
            throw;
    }
}

QCoro::Task<std::optional<UpdateReply>>
UpdateCycle::RequestUpdate(OperationClient client, QString cookie,
                           QList<DialogMessageTime> messageTimes) {
    const Run run = CurrentRun();
    const QString usersMsgTime = UsersMsgTimeText(messageTimes);
    // Read on the request thread too: a reply of thousands of visitors takes its time.
    auto update =
        OnRequestPool(client, [cookie, usersMsgTime, reader = replyReader](ServiceClient& service) {
            return reader->Read(PostUpdate(service, cookie, usersMsgTime));
        });
    UpdateReply reply = co_await update;
    if (run.Stale())
        co_return std::nullopt;
    // An account's update always lists its operators, the signed-in one among them: a reply
    // without any may be the service's answer to a session it has ended (a sign-in elsewhere, a
    // restart, an expiry). The automatic sign-in's own request tells.
    if (!reply.opsError && reply.ops.empty()) {
        auto check = OnRequestPool(std::move(client), [cookie](ServiceClient& service) {
            return GetJsonString(PostSignInWithCookie(service, cookie), "cookies");
        });
        const QString answered = co_await check;
        if (run.Stale() || answered == u"0")
            co_return std::nullopt;
    }
    co_return std::move(reply);
}

QCoro::Task<> UpdateCycle::SignalTyping(OperationClient client, QString cookie, ChatInput input) {
    const std::optional<bool> typing = TypingSignal(input.text(), typingLastText, typingSentState);
    if (typing) {
        const Run run = CurrentRun();
        const int32_t typingUser = typingUserId;
        auto post =
            OnRequestPool(std::move(client), [cookie, typingUser, typing](ServiceClient& service) {
                PostOperatorTyping(service, cookie, typingUser, *typing);
            });
        co_await post;
        if (run.Stale())
            co_return;
        typingSentState = *typing ? 1 : 2;
    }
    // As the page is now: the visitor named next time is the one on the card at this tick.
    typingLastText = input.text();
    typingUserId = input.cardId();
}

QCoro::Task<std::optional<VisitorTyping>>
UpdateCycle::AskVisitorTyping(OperationClient client, QString cookie,
                              std::optional<int32_t> visitor) {
    if (!visitor)
        co_return std::nullopt;
    const Run run = CurrentRun();
    const int32_t asked = *visitor;
    auto ask = OnRequestPool(std::move(client), [cookie, asked](ServiceClient& service) {
        TUserTyping typed;
        ParseUserTyping(PostGetVisitorTyping(service, cookie, asked), typed);
        return typed;
    });
    TUserTyping typed = co_await ask;
    if (run.Stale())
        co_return std::nullopt;
    co_return VisitorTyping{asked, std::move(typed)};
}

void UpdateCycle::NoteContact(bool reached, const QDateTime& tickStarted) {
    if (reached) {
        unreachableSince = {};
        lastContact = Now();
    } else if (!unreachableSince.isValid()) {
        // Since the last good contact, or since the first failed request when there was none.
        unreachableSince = lastContact.isValid() ? lastContact : tickStarted;
    }
}
