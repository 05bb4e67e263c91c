#include "mainwindow/UpdateCycle.h"

#include "service/ReplyError.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(Presence, AwayOnlyOnThe181stUnmovedTickAndBackAtTheFirstMove) {
    const QPoint still(40, 40);
    QPoint last = still;
    int32_t idle = 0;
    QString label = OnlineStatus;
    for (int tick = 1; tick <= 180; ++tick) {
        const PresenceStep step = NextPresence(still, last, idle, label);
        ASSERT_FALSE(step.newLabel) << "tick " << tick;
        idle = step.idleTicks;
    }
    PresenceStep step = NextPresence(still, last, idle, label);
    ASSERT_EQ(step.newLabel, AwayStatus);
    EXPECT_EQ(step.idleTicks, 181);
    label = *step.newLabel;

    // Still away on the next unmoved tick: the change is made once.
    step = NextPresence(still, last, step.idleTicks, label);
    EXPECT_FALSE(step.newLabel);

    step = NextPresence(QPoint(41, 40), last, step.idleTicks, label);
    EXPECT_EQ(step.newLabel, OnlineStatus);
    EXPECT_EQ(step.idleTicks, 0);
    EXPECT_EQ(step.lastCursorPos, QPoint(41, 40));
}

TEST(Presence, LeavesAnyOtherLabelAlone) {
    // The label says neither of the two presences: the mouse changes nothing.
    EXPECT_FALSE(NextPresence({1, 1}, {1, 1}, 500, u"Не в сети"_s).newLabel);
    EXPECT_FALSE(NextPresence({2, 1}, {1, 1}, 500, u"Не в сети"_s).newLabel);
}

TEST(Typing, OneStartAndOneStopSignal) {
    struct Case {
        const char* text;
        const char* lastText;
        int32_t sentState;
        std::optional<bool> signal;
    };
    const Case cases[] = {
        {"Здравствуйте", "", 0, true}, // the first tick after start: the greeting counts as typing
        {"abc", "ab", 2, true},
        {"abcd", "abc", 1, std::nullopt}, // still typing: sent already
        {"abc", "abc", 1, false},
        {"abc", "abc", 2, std::nullopt}, // still idle: sent already
        {"", "", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            TypingSignal(QString::fromUtf8(c.text), QString::fromUtf8(c.lastText), c.sentState),
            c.signal)
            << c.text << " / " << c.lastText << " / " << c.sentState;
    }
}

TEST(UpdateReplyReading, EachListKeepsItsOwnError) {
    const UpdateReply whole = ReadUpdateReply(
        uR"({"ops":[{"id":"2","name":"Борис","status":"В сети","jpgname":"","sitesdepts":[]}],
             "users":[],"dialogs":[],"requestdialogs":[]})"_s);
    EXPECT_FALSE(whole.opsError || whole.usersError || whole.dialogsError || whole.requestsError);
    ASSERT_EQ(whole.ops.size(), 1);
    EXPECT_EQ(whole.ops.front().name, u"Борис"_s);

    const UpdateReply noUsers =
        ReadUpdateReply(uR"({"ops":[],"dialogs":[],"requestdialogs":[]})"_s);
    EXPECT_FALSE(noUsers.opsError);
    EXPECT_TRUE(noUsers.usersError);
    EXPECT_THROW(std::rethrow_exception(noUsers.usersError), ReplyError);

    const UpdateReply notJson = ReadUpdateReply(u"<html>"_s);
    EXPECT_TRUE(notJson.opsError && notJson.usersError && notJson.dialogsError &&
                notJson.requestsError);
}

TEST(Attention, CountsInWords) {
    EXPECT_EQ(AttentionText(0, 0), QString());
    EXPECT_EQ(AttentionText(2, 0), u"непрочитанных: 2"_s);
    EXPECT_EQ(AttentionText(0, 1), u"запросов: 1"_s);
    EXPECT_EQ(AttentionText(3, 4), u"непрочитанных: 3, запросов: 4"_s);
    EXPECT_EQ(UnreachableLine(QDateTime(QDate(2026, 12, 17), QTime(10, 42, 5))),
              u"Отсутствует связь с сервером с 10:42:05"_s);
}

} // namespace
