#pragma once

#include "service/Records.h"
#include "service/ReplyText.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class QTimer;

// The presence texts of Label21.
inline const QString OnlineStatus = QStringLiteral("В сети");
inline const QString AwayStatus = QStringLiteral("Отошёл");

// On the 181st tick in a row without a mouse move the operator counts as away.
inline constexpr int32_t AwayAfterIdleTicks = 180;

// What one tick's mouse reading makes of the presence.
struct PresenceStep {
    QPoint lastCursorPos;
    int32_t idleTicks = 0;
    // The label's new text, when it changes.
    std::optional<QString> newLabel;
};
PresenceStep NextPresence(const QPoint& cursor, const QPoint& lastCursorPos, int32_t idleTicks,
                          const QString& label);

// The typing signal a tick sends, if any: true "typing", false "not typing".
std::optional<bool> TypingSignal(const QString& text, const QString& lastText, int32_t sentState);

// The update reply read into its four lists, each with the error that cut its reading short.
// Read off the user-interface thread; applied in order, so a list that fails to read ends the
// tick where the design's reading would.
struct UpdateReply {
    TOperators ops;
    TUsersSB users;
    TUserDialog dialogs;
    TUserDialog requests;
    std::exception_ptr opsError;
    std::exception_ptr usersError;
    std::exception_ptr dialogsError;
    std::exception_ptr requestsError;
};
UpdateReply ReadUpdateReply(const ReplyText& reply);

// The line that says since when no tick reached the service.
QString UnreachableLine(const QDateTime& since);
// "непрочитанных: 2, запросов: 1", or empty when there is neither.
QString AttentionText(int unreadDialogs, int waitingRequests);
// The program's icon with the mark that something waits for the operator.
QIcon MarkedIcon(const QIcon& icon);

// The one-second update cycle's timer and the state it keeps from tick to tick: presence
// (mouse idleness), the operator's typing signal and the state of the connection.
class UpdateCycle : public QObject {
    Q_OBJECT

public:
    explicit UpdateCycle(QObject* parent = nullptr);

    // One periodic 1000 ms timer; starting it again restarts the same timer.
    QTimer* UpdateTimer = nullptr;

    QPoint LastCursorPos;
    int32_t IdleTicks = 0;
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

    // The mouse position on the screen and the clock; tests replace them.
    std::function<QPoint()> CursorPos;
    std::function<QDateTime()> Now;
};
