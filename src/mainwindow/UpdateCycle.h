#pragma once

#include "service/Readers.h"
#include "service/Records.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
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

// The one-second update cycle's timer and the state it keeps from tick to tick: presence
// (the operator's idleness), the operator's typing signal and the state of the connection.
class UpdateCycle : public QObject {
    Q_OBJECT

public:
    explicit UpdateCycle(QObject* parent = nullptr);
    ~UpdateCycle() override;

    // This tick's presence reading, from IdleTime, ScreenLocked and SteadyNow.
    PresenceReading ReadPresence();

    // One periodic 1000 ms timer; starting it again restarts the same timer.
    QTimer* UpdateTimer = nullptr;

    // When the previous tick read the presence, and the idle time it read.
    std::optional<std::chrono::steady_clock::time_point> LastPresenceReading;
    std::chrono::milliseconds LastIdle{0};
    QString TypingLastText;
    int32_t TypingSentState = 0; // 0 none posted yet, 1 typing, 2 not typing
    int32_t TypingUserId = 0;
    // The presence the service last took from us; a failed post is made again until it matches
    // the label.
    QString PresenceAtService = OnlineStatus;

    // A tick waits for the service: the next one does not start meanwhile.
    bool TickRunning = false;
    // Since when no tick has reached the service; invalid while ticks succeed.
    QDateTime UnreachableSince;
    // When a tick last had the update's reply; invalid before the first.
    QDateTime LastContact;

    // The mouse position on the screen and the clocks; tests replace them.
    std::function<QPoint()> CursorPos;
    std::function<QDateTime()> Now;
    std::function<std::chrono::steady_clock::time_point()> SteadyNow;
    // Since the operator's last input, and whether the screen is locked. By default the desktop
    // says, with the console's own input and CursorPos; tests replace them.
    std::function<std::chrono::milliseconds()> IdleTime;
    std::function<bool()> ScreenLocked;

private:
    // Made at the first reading, so that a cycle that never ticks asks the desktop nothing.
    std::unique_ptr<platform::IdleTime> desktopIdle;
    std::unique_ptr<platform::ScreenLock> screenLock;
};
