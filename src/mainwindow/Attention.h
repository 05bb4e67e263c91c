#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>

class QTimer;

// How often a waiting chat request raises the notice again, in seconds; 0 never.
inline constexpr int DefaultReminderSeconds = 30;

// Whether the reminder is due: a request waits, reminders are on and the interval has passed
// since the last raise (the request's own notice or the last reminder).
bool ReminderDue(const QDateTime& now, const QDateTime& lastRaise, int intervalSeconds);

// The tray icon: while a request waits unopened it follows the blink phase (flipped once a
// second); while only unread dialogs are left it is marked, steady; plain otherwise.
bool TrayShowsMark(bool requestWaiting, bool unreadDialogs, bool blinkPhase);

// "ждёт меньше минуты", "ждёт 2 мин", "ждёт 1 ч 05 мин": whole minutes, rounded down.
QString WaitText(int64_t seconds);

// Where a notice goes: the corner window, or the desktop's notification service.
enum class NoticeRoute { Corner, Desktop };
// A window cannot place itself on a Wayland desktop, so there the service is used whenever it
// answers; elsewhere only when the operator chose it. Without a service the corner serves.
NoticeRoute ChooseNoticeRoute(QStringView platformName, bool desktopChosen, bool serviceAnswers);

// Watches the chat requests that wait unopened: since when each waits, the reminder, the tray's
// blinking and the arrival of new ones. It decides; the tray shows.
class Attention : public QObject {
    Q_OBJECT

public:
    // now: the clock (the update cycle's, which tests replace).
    explicit Attention(std::function<QDateTime()> now, QObject* parent = nullptr);

    // The visitor ids of the requests waiting now: the ones that came in start waiting, opened
    // or gone ones stop.
    void Refresh(const QList<int32_t>& waiting);
    // Once a second while a request waits (PulseTimer): the blink step and the reminder.
    void Pulse();

    // 0 turns the reminder off.
    void SetReminderSeconds(int seconds);
    int ReminderSeconds() const { return reminderSeconds; }

    bool AnyWaiting() const { return !waitingSince.isEmpty(); }
    // The visitor id of the request waiting longest; none when none waits.
    std::optional<int32_t> LongestWaiting() const;
    // "ждёт 2 мин" for the request waiting longest; empty when none waits.
    QString LongestWaitText() const;
    bool ShowsMark(bool unread) const;

    // Runs only while a request waits.
    QTimer* PulseTimer = nullptr;

Q_SIGNALS:
    // A request the list did not hold before waits now.
    void requestArrived(int32_t id);
    // The reminder for the request waiting longest.
    void reminderDue(int32_t id);
    // The tray's look or its wait text may have changed.
    void changed();

private:
    std::function<QDateTime()> now;
    QHash<int32_t, QDateTime> waitingSince;
    QDateTime lastRaise;
    // Marked first: the icon changes at once when a request comes in.
    bool blinkPhase = true;
    int reminderSeconds = DefaultReminderSeconds;
};
