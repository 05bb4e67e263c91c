#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <cstdint>

class QTimer;

// The one-second update cycle's timer and the state it keeps from tick to tick: presence
// (mouse idleness) and the operator's typing signal.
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
};
