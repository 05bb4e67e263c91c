/*
 * Checks the rules behind the console's calls for attention by calling them directly: when a
 * reminder is due, whether the tray icon carries its mark, how a wait is worded, where a notice
 * goes, what a notification call carries and which visitor lines are taken from a chat's markup.
 * Nothing is shown and no bus or service is started; times and states come in as arguments, so a
 * result depends on its inputs alone. The first four tests run a table through one loop and name
 * the failing row, so a new case there is a new row.
 */
#include "mainwindow/Attention.h"
#include "mainwindow/DesktopNotifications.h"
#include "service/MessageBlocks.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A fixed moment that the reminder rows count from, so the day of the run plays no part.
const QDateTime Start(QDate(2026, 12, 17), QTime(9, 30, 0));

// The bound is inclusive: 29 of 30 seconds is too early, 30 is due. An interval of zero or less
// switches reminders off even after an hour, and an invalid lastRaise, which stands for nothing
// raised yet, is not due however much time has passed.
TEST(AttentionRules, ReminderIsDueOnceTheIntervalHasPassed) {
    const struct {
        const char* label;
        int elapsed;
        int interval;
        QDateTime lastRaise;
        bool due;
    } rows[] = {
        {"just raised", 0, 30, Start, false},
        {"a second short", 29, 30, Start, false},
        {"the interval", 30, 30, Start, true},
        {"well past it", 95, 30, Start, true},
        {"reminders off", 3600, 0, Start, false},
        {"a negative interval is off", 3600, -5, Start, false},
        {"nothing raised yet", 3600, 30, QDateTime(), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ReminderDue(Start.addSecs(row.elapsed), row.lastRaise, row.interval), row.due)
            << row.label;
}

// A waiting request outranks unread dialogs: with both true and the phase off the mark is gone,
// although unread alone keeps it in either phase. With neither, the phase does not matter.
TEST(AttentionRules, TrayBlinksWhileARequestWaitsAndIsSteadyForUnreadDialogs) {
    const struct {
        bool waiting;
        bool unread;
        bool phase;
        bool marked;
    } rows[] = {
        {true, false, true, true},    {true, false, false, false}, {true, true, false, false},
        {false, true, false, true},   {false, true, true, true},   {false, false, true, false},
        {false, false, false, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TrayShowsMark(row.waiting, row.unread, row.phase), row.marked)
            << row.waiting << row.unread << row.phase;
}

// Minutes are cut, not rounded, so 179 seconds reads as 2. From 3600 seconds on, hours appear and
// the minutes take two digits: 3 * 3600 + 7 * 60 gives 3 and 07. A negative wait reads like one
// under a minute.
TEST(AttentionRules, WaitTextCountsWholeMinutes) {
    const struct {
        int64_t seconds;
        QString text;
    } rows[] = {
        {0, u"ждёт меньше минуты"_s},
        {59, u"ждёт меньше минуты"_s},
        {60, u"ждёт 1 мин"_s},
        {179, u"ждёт 2 мин"_s},
        {3599, u"ждёт 59 мин"_s},
        {3600, u"ждёт 1 ч 00 мин"_s},
        {3 * 3600 + 7 * 60, u"ждёт 3 ч 07 мин"_s},
        {-30, u"ждёт меньше минуты"_s},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WaitText(row.seconds), row.text) << row.seconds;
}

// Without an answering service the route is the corner, chosen or not. With one, xcb still needs
// the choice, while both wayland names go to the desktop without it.
TEST(AttentionRules, NoticeRouteByPlatformChoiceAndService) {
    const struct {
        const char* platform;
        bool chosen;
        bool answers;
        NoticeRoute route;
    } rows[] = {
        {"xcb", false, true, NoticeRoute::Corner},
        {"xcb", true, true, NoticeRoute::Desktop},
        {"xcb", true, false, NoticeRoute::Corner},
        {"wayland", false, true, NoticeRoute::Desktop},
        {"wayland-egl", false, true, NoticeRoute::Desktop},
        {"wayland", true, false, NoticeRoute::Corner},
        {"wayland", false, false, NoticeRoute::Corner},
        {"offscreen", false, true, NoticeRoute::Corner},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ChooseNoticeRoute(QString::fromLatin1(row.platform), row.chosen, row.answers),
                  row.route)
            << row.platform << row.chosen << row.answers;
}

TEST(AttentionRules, NotifyCallOfARequestAndOfAnOpenDialog) {
    const DesktopNotice request{u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s, u"Ольга <b>\nA & B"_s, true};
    const NotifyCall plain = MakeNotifyCall(request, 0, u"ru.ulmora.Console"_s, false);
    EXPECT_EQ(plain.appName, u"Ульмора"_s);
    EXPECT_EQ(plain.replacesId, 0u);
    EXPECT_EQ(plain.appIcon, u"ru.ulmora.Console"_s);
    EXPECT_EQ(plain.summary, u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s);
    EXPECT_EQ(plain.body, u"Ольга <b>\nA & B"_s);
    EXPECT_EQ(plain.actions, (QStringList{u"default"_s, u"Открыть"_s, u"reply"_s, u"Ответить"_s,
                                          u"ignore"_s, u"Игнор"_s}));
    // The notification specification makes urgency a byte, where 2 is critical and 1 is normal.
    EXPECT_EQ(plain.hints.value(u"urgency"_s), QVariant::fromValue<uchar>(2));
    EXPECT_EQ(plain.hints.value(u"suppress-sound"_s), QVariant(true));
    EXPECT_EQ(plain.hints.value(u"desktop-entry"_s), QVariant(u"ru.ulmora.Console"_s));
    EXPECT_EQ(plain.expireTimeout, 0) << "a request stays until it is answered";

    // A service that reads markup must not read the visitor's text as markup.
    const NotifyCall escaped = MakeNotifyCall(request, 7, u"ru.ulmora.Console"_s, true);
    EXPECT_EQ(escaped.body, u"Ольга &lt;b&gt;\nA &amp; B"_s);
    EXPECT_EQ(escaped.replacesId, 7u);

    const NotifyCall open =
        MakeNotifyCall({u"ЕСТЬ НОВЫЕ СООБЩЕНИЯ"_s, u"Иван"_s, false}, 3, QString(), false);
    EXPECT_EQ(open.hints.value(u"urgency"_s), QVariant::fromValue<uchar>(1));
    // An empty application id leaves the hint out altogether instead of sending an empty one.
    EXPECT_FALSE(open.hints.contains(u"desktop-entry"_s));
    // In the specification -1 leaves the time on screen to the service, while 0 means no expiry.
    EXPECT_EQ(open.expireTimeout, -1);
}

// Two visitor blocks give two entries; the operator's block between them is skipped, and so is the
// text after the line break. The last message contains entities as typed characters, which must
// come back unchanged: decoding twice would turn them into angle brackets.
TEST(AttentionRules, VisitorFirstLinesComeOutOfTheMarkupAsPlainText) {
    const QString markup =
        chat::MarkupOpener +
        chat::MessageBlock(chat::BlockKind::Visitor, u"2026-12-17 09:30:00"_s,
                           u"Где мой <заказ> & \"чек\"?<br>вторая строка"_s) +
        chat::MessageBlock(chat::BlockKind::Operator, u"2026-12-17 09:30:05"_s, u"Минуту"_s) +
        chat::MessageBlock(chat::BlockKind::Visitor, u"2026-12-17 09:30:09"_s, u"&lt;уже&gt;"_s) +
        chat::MarkupCloser;
    EXPECT_EQ(chat::VisitorFirstLines(markup),
              (QStringList{u"Где мой <заказ> & \"чек\"?"_s, u"&lt;уже&gt;"_s}));
    EXPECT_TRUE(chat::VisitorFirstLines(chat::EmptyMarkup()).isEmpty());
}

} // namespace
