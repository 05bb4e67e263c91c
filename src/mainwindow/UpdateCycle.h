#pragma once

#include "service/Endpoints.h"
#include "service/Readers.h"
#include "service/Records.h"
#include "service/RequestPool.h"

#include <QCoroTask>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace platform {
class IdleTime;
class ScreenLock;
} // namespace platform

// The presence texts of Label21.
inline const QString OnlineStatus = QStringLiteral("В сети");
inline const QString AwayStatus = QStringLiteral("Отошёл");

// After this long without input, the 181st one-second tick in a row without any, the operator
// counts as away.
inline constexpr std::chrono::milliseconds AwayAfterIdle{181000};

// What a tick knows of the operator's presence.
struct PresenceReading {
    // Since the user's last input on the desktop or in the console.
    std::chrono::milliseconds idle{0};
    struct Previous {
        // What the previous tick read, and how long ago.
        std::chrono::milliseconds idle{0};
        std::chrono::milliseconds since{0};
    };
    // None at the first tick.
    std::optional<Previous> previous;
    bool screenLocked = false;
};
// The label's new text, when it changes: away when the screen is locked or after AwayAfterIdle
// without input, online again at the first tick that follows new input.
std::optional<QString> NextPresence(const PresenceReading& reading, const QString& label);

// The typing signal a tick sends, if any: true "typing", false "not typing".
std::optional<bool> TypingSignal(const QString& text, const QString& lastText, int32_t sentState);

// The line that says since when no tick reached the service.
QString UnreachableLine(const QDateTime& since);
// "непрочитанных: 2, запросов: 1", or empty when there is neither.
QString AttentionText(int unreadDialogs, int waitingRequests);
// The program's icon with the mark that something waits for the operator.
QIcon MarkedIcon(const QIcon& icon);

// The chat page as the typing step reads it, at the step's start and again after its post: the
// whole text of the input box and the card's visitor id.
struct ChatInput {
    std::function<QString()> text;
    std::function<int32_t()> cardId;
};

// What the visitor-typing step brought: the visitor asked about and the service's answer.
struct VisitorTyping {
    int32_t visitor = 0;
    TUserTyping typing;
};

// The one-second update cycle: its timer, the tick's four steps (presence, the update request,
// the operator's typing, the visitor's typing) and what they keep from tick to tick. The window
// awaits the steps in their order and shows what they return. Every step runs on the
// user-interface thread and sends its request on the request pool; a failed request throws
// ServiceFailure, an unreadable reply ReplyError. A step that resumes after the cycle stopped
// (a sign-out) or went does nothing more; the window checks the same after awaiting it.
class UpdateCycle : public QObject {
    Q_OBJECT

public:
    explicit UpdateCycle(QObject* parent = nullptr);
    ~UpdateCycle() override;

    // The periodic 1000 ms timer, started at each sign-in (the service then takes the operator
    // as online) and stopped at sign-out; due() is its tick.
    void Start();
    void Stop();
    bool Active() const;

    // The cycle as a tick found it: stale, and what the tick awaited no longer applies, once the
    // cycle has stopped or gone since.
    class Run {
    public:
        bool Stale() const { return !cycle || cycle->stops != stops; }

    private:
        friend class UpdateCycle;
        explicit Run(const UpdateCycle* cycle)
            : cycle(cycle)
            , stops(cycle->stops) {}
        QPointer<const UpdateCycle> cycle;
        int stops;
    };
    Run CurrentRun() const { return Run(this); }

    // A tick under way, until this goes: the next one does not start meanwhile.
    class TickInProgress {
    public:
        explicit TickInProgress(UpdateCycle* cycle);
        ~TickInProgress();
        TickInProgress(const TickInProgress&) = delete;
        TickInProgress& operator=(const TickInProgress&) = delete;

    private:
        QPointer<UpdateCycle> cycle;
    };
    bool TickRunning() const { return tickRunning; }

    // Presence, from the operator's last input anywhere on the desktop: the label's new text, if
    // it changes, goes to show before its post. A change that the service does not take ends
    // the tick; a status it did not take is posted again at the next ticks.
    QCoro::Task<> ReportPresence(OperationClient client, QString cookie, QString shown,
                                 std::function<void(const QString&)> show);
    // The update request with each open dialog's newest message time, and its reply read; none
    // when the service has ended the session.
    QCoro::Task<std::optional<UpdateReply>> RequestUpdate(OperationClient client, QString cookie,
                                                          QList<DialogMessageTime> messageTimes);
    // The operator's typing signal, once when it starts and once when it stops.
    QCoro::Task<> SignalTyping(OperationClient client, QString cookie, ChatInput input);
    // The visitor's typing and visit, for the dialog on the chat page, if the card shows it.
    QCoro::Task<std::optional<VisitorTyping>>
    AskVisitorTyping(OperationClient client, QString cookie, std::optional<int32_t> visitor);

    // The connection as the tick ended: reached, the update had its reply; tickStarted, when the
    // tick began.
    void NoteContact(bool reached, const QDateTime& tickStarted);
    // Since when no tick has reached the service; invalid while ticks succeed.
    QDateTime UnreachableSince() const { return unreachableSince; }

    // The mouse position on the screen and the clocks; tests replace them.
    std::function<QPoint()> CursorPos;
    std::function<QDateTime()> Now;
    std::function<std::chrono::steady_clock::time_point()> SteadyNow;
    // Since the operator's last input, and whether the screen is locked. By default the desktop
    // says, with the console's own input and CursorPos; tests replace them.
    std::function<std::chrono::milliseconds()> IdleTime;
    std::function<bool()> ScreenLocked;

Q_SIGNALS:
    void due();

private:
    // This tick's presence reading, from IdleTime, ScreenLocked and SteadyNow.
    PresenceReading ReadPresence();

    QTimer* updateTimer = nullptr;
    // Counts the stops of the timer: a step that resumes after one has nothing left to do.
    int stops = 0;
    bool tickRunning = false;

    // When the previous tick read the presence, and the idle time it read.
    std::optional<std::chrono::steady_clock::time_point> lastPresenceReading;
    std::chrono::milliseconds lastIdle{0};
    // The presence the service last took from us; a failed post is made again until it matches
    // the label.
    QString presenceAtService = OnlineStatus;

    QString typingLastText;
    int32_t typingSentState = 0; // 0 none posted yet, 1 typing, 2 not typing
    int32_t typingUserId = 0;

    // Since when no tick has reached the service; invalid while ticks succeed.
    QDateTime unreachableSince;
    // When a tick last had the update's reply; invalid before the first.
    QDateTime lastContact;

    // Read on the request pool, and kept by a request that outlives the cycle.
    std::shared_ptr<UpdateReplyReader> replyReader;
    // Made at the first reading, so that a cycle that never ticks asks the desktop nothing.
    std::unique_ptr<platform::IdleTime> desktopIdle;
    std::unique_ptr<platform::ScreenLock> screenLock;
};
