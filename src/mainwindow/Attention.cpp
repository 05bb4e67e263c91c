/*
 * Keeps the moment each unopened request began to wait and turns it into reminders, a blink phase
 * and a wait text. Refresh matches that record against the current ids and starts or stops the
 * timer; while it runs, Pulse flips the phase and checks the reminder. Both end with changed,
 * after which a listener can read the new state. The free functions hold the decisions and take
 * what they need, even the time, as arguments.
 */
#include "mainwindow/Attention.h"

#include <QSet>
#include <QTimer>

using namespace Qt::StringLiterals;

bool ReminderDue(const QDateTime& now, const QDateTime& lastRaise, int intervalSeconds) {
    if (intervalSeconds <= 0 || !lastRaise.isValid())
        return false;
    // A clock set back makes the difference negative, so no reminder comes until it catches up.
    return lastRaise.secsTo(now) >= intervalSeconds;
}

bool TrayShowsMark(bool requestWaiting, bool unreadDialogs, bool blinkPhase) {
    // A waiting request outranks unread dialogs: in the unmarked phase the icon is plain even with
    // unread ones.
    return requestWaiting ? blinkPhase : unreadDialogs;
}

QString WaitText(int64_t seconds) {
    // A negative wait, as after a clock change, counts as zero. 3900 seconds give 65 minutes,
    // shown as 1 ч 05 мин.
    const int64_t minutes = qMax<int64_t>(0, seconds) / 60;
    if (minutes == 0)
        return u"ждёт меньше минуты"_s;
    if (minutes < 60)
        return u"ждёт %1 мин"_s.arg(minutes);
    return u"ждёт %1 ч %2 мин"_s.arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

NoticeRoute ChooseNoticeRoute(QStringView platformName, bool desktopChosen, bool serviceAnswers) {
    if (!serviceAnswers)
        return NoticeRoute::Corner;
    // The prefix also matches variants such as wayland-egl.
    if (desktopChosen || platformName.startsWith(u"wayland"))
        return NoticeRoute::Desktop;
    return NoticeRoute::Corner;
}

Attention::Attention(std::function<QDateTime()> now, QObject* parent)
    : QObject(parent)
    , PulseTimer(new QTimer(this))
    , now(std::move(now)) {
    PulseTimer->setInterval(1000);
    connect(PulseTimer, &QTimer::timeout, this, &Attention::Pulse);
}

void Attention::Refresh(const QList<int32_t>& waitingNow) {
    const QDateTime moment = now();
    const QSet<int32_t> waiting(waitingNow.cbegin(), waitingNow.cend());

    bool arrived = false;
    for (auto it = waitingSince.begin(); it != waitingSince.end();) {
        if (waiting.contains(it.key()))
            ++it;
        else
            it = waitingSince.erase(it);
    }
    for (const int32_t id : waiting) {
        // A known id keeps its first moment, so repeated calls do not restart its wait.
        if (waitingSince.contains(id))
            continue;
        // In UTC: the longest wait is looked for each time the tooltip is told, and comparing
        // local times asks the system for the zone's rules twice per comparison.
        waitingSince.insert(id, moment.toUTC());
        arrived = true;
        Q_EMIT requestArrived(id);
    }

    if (waitingSince.isEmpty()) {
        PulseTimer->stop();
        lastRaise = {};
        // The timer may have stopped in the unmarked phase, which the next request would otherwise
        // start with.
        blinkPhase = true;
    } else {
        // The new request's own notice has just sounded: the next reminder counts from it.
        if (arrived || !lastRaise.isValid())
            lastRaise = moment;
        // Starting a running timer would begin its second anew, and frequent calls could hold the
        // pulse back.
        if (!PulseTimer->isActive())
            PulseTimer->start();
    }
    Q_EMIT changed();
}

void Attention::Pulse() {
    if (waitingSince.isEmpty())
        return;
    blinkPhase = !blinkPhase;
    const QDateTime moment = now();
    if (ReminderDue(moment, lastRaise, reminderSeconds)) {
        // Counted from now, so a long gap between pulses brings one reminder, not a series.
        lastRaise = moment;
        if (const std::optional<int32_t> id = LongestWaiting())
            Q_EMIT reminderDue(*id);
    }
    Q_EMIT changed();
}

void Attention::SetReminderSeconds(int seconds) {
    // The new interval is measured from the last raise already recorded: 300 cut to 30 after a
    // minute is due at the next pulse.
    reminderSeconds = qMax(0, seconds);
}

std::optional<int32_t> Attention::LongestWaiting() const {
    std::optional<int32_t> longest;
    QDateTime since;
    for (auto it = waitingSince.cbegin(); it != waitingSince.cend(); ++it) {
        // The same moment: the lower id, so that the choice does not depend on hash order.
        if (!longest || it.value() < since || (it.value() == since && it.key() < *longest)) {
            longest = it.key();
            since = it.value();
        }
    }
    return longest;
}

QString Attention::LongestWaitText() const {
    const std::optional<int32_t> id = LongestWaiting();
    if (!id)
        return QString();
    return WaitText(waitingSince.value(*id).secsTo(now()));
}

bool Attention::ShowsMark(bool unread) const {
    return TrayShowsMark(!waitingSince.isEmpty(), unread, blinkPhase);
}
