/*
 * Checks the decisions of an update tick as plain function calls, with no window and no service.
 * Presence follows from the idle time now, the reading of the tick before and the lock state, so
 * PresenceRun carries the label and the last idle time from tick to tick, while the table tests
 * single steps. The typing signal is likewise chosen from the text, the text before it and the
 * state last sent. The remaining tests cover how an update reply is split into lists with separate
 * errors, and the wording of the counts and of the line for a lost connection.
 */
#include "mainwindow/UpdateCycle.h"

#include "service/ReplyError.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace {

// One tick a second: the presence shown after each, from the idle time read at it.
struct PresenceRun {
    QString label = OnlineStatus;
    int changes = 0;
    // Empty until the first tick, which therefore has no earlier reading to compare with; 0 ms
    // would be a real reading.
    std::optional<milliseconds> lastIdle;

    void Tick(milliseconds idle, bool locked = false) {
        PresenceReading reading{idle, std::nullopt, locked};
        if (lastIdle)
            reading.previous = PresenceReading::Previous{*lastIdle, 1000ms};
        lastIdle = idle;
        // No value means that the label stays, so changes counts switches and not ticks.
        if (const std::optional<QString> next = NextPresence(reading, label)) {
            label = *next;
            ++changes;
        }
    }
    // Ticks without input, from the idle time after the last input.
    void IdleTicks(int ticks) {
        // Read once before the loop, since Tick overwrites lastIdle. From 400 ms, 180 ticks end at
        // 180400 ms.
        const milliseconds start = lastIdle.value_or(0ms);
        for (int tick = 1; tick <= ticks; ++tick)
            Tick(start + tick * 1000ms);
    }
};

TEST(Presence, AwayOnThe181stTickWithoutInputAndBackAtTheFirstInput) {
    PresenceRun run;
    run.Tick(400ms); // input during the first second
    run.IdleTicks(180);
    EXPECT_EQ(run.label, OnlineStatus) << "180.4 s without input";
    // 180400 ms is still below the 181000 ms at which the table below turns to away; one more tick
    // reads 181400 ms.
    run.IdleTicks(1);
    EXPECT_EQ(run.label, AwayStatus) << "181.4 s without input";
    run.IdleTicks(30);
    EXPECT_EQ(run.changes, 1) << "the change is made once";

    // The idle time falls from 211400 ms to 250 ms, which can only mean input.
    run.Tick(250ms); // a key a quarter of a second ago
    EXPECT_EQ(run.label, OnlineStatus);
    EXPECT_EQ(run.changes, 2);
}

// Online turns to away at 181000 ms or with a lock. Away turns back when the idle time is shorter
// than the time since the tick before, or has fallen: 7000 ms in a tick of 12000 ms and 1500 ms
// after 240000 ms both mean input, while 3500 ms after 3000 ms does not. A lock, a missing earlier
// reading or a label that is neither of the two leaves the label alone.
TEST(Presence, FromTheIdleTimeOfOneTick) {
    using Previous = PresenceReading::Previous;
    struct Case {
        const char* what;
        milliseconds idle;
        std::optional<Previous> previous;
        bool locked;
        QString label;
        std::optional<QString> next;
    };
    const Case cases[] = {
        {"180 s", 180999ms, Previous{179999ms, 1000ms}, false, OnlineStatus, std::nullopt},
        {"181 s", 181000ms, Previous{180000ms, 1000ms}, false, OnlineStatus, AwayStatus},
        {"the compositor's idle notification", 181000ms, Previous{0ms, 1000ms}, false, OnlineStatus,
         AwayStatus},
        {"locked", 0ms, Previous{0ms, 1000ms}, true, OnlineStatus, AwayStatus},
        {"input on the lock screen", 0ms, Previous{9000ms, 1000ms}, true, AwayStatus, std::nullopt},
        {"no input since the keys that unlocked", 4000ms, Previous{3000ms, 1000ms}, false,
         AwayStatus, std::nullopt},
        {"a key within the last second", 999ms, Previous{200000ms, 1000ms}, false, AwayStatus,
         OnlineStatus},
        {"a key within a tick that waited for the service", 7000ms, Previous{300000ms, 12000ms},
         false, AwayStatus, OnlineStatus},
        {"a key told a tick late", 1500ms, Previous{240000ms, 1000ms}, false, AwayStatus,
         OnlineStatus},
        {"an answer that came late is no input", 3500ms, Previous{3000ms, 1000ms}, false,
         AwayStatus, std::nullopt},
        {"a compositor that says only that the user is active", 0ms, Previous{0ms, 1000ms}, false,
         AwayStatus, OnlineStatus},
        {"no tick before to compare with", 0ms, std::nullopt, false, AwayStatus, std::nullopt},
        {"neither presence shown, idle", 500000ms, Previous{0ms, 1000ms}, true, u"Не в сети"_s,
         std::nullopt},
        {"neither presence shown, input", 0ms, Previous{9000ms, 1000ms}, false, u"Не в сети"_s,
         std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextPresence({c.idle, c.previous, c.locked}, c.label), c.next) << c.what;
}

TEST(Presence, ALockedScreenIsAwayAtTheNextTickAndTheNextInputAfterItIsBack) {
    PresenceRun run;
    run.Tick(0ms);
    run.Tick(1000ms, true);
    EXPECT_EQ(run.label, AwayStatus);
    run.Tick(200ms, true); // typing the password
    EXPECT_EQ(run.label, AwayStatus);
    // 1200 ms is longer than the tick of 1000 ms and above the 200 ms before it, so the keys of
    // the password do not count as input after the unlock.
    run.Tick(1200ms); // unlocked by the last key a tick ago
    EXPECT_EQ(run.label, AwayStatus);
    run.Tick(2200ms);
    EXPECT_EQ(run.label, AwayStatus);
    run.Tick(300ms);
    EXPECT_EQ(run.label, OnlineStatus);
    EXPECT_EQ(run.changes, 2);
}

// A changed text asks for true and an unchanged one for false, but there is no signal when that
// state has already gone out.
TEST(Typing, OneStartAndOneStopSignal) {
    struct Case {
        const char* text;
        const char* lastText;
        // What was sent last: 0 for nothing yet, 1 for typing, 2 for stopped.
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
    // Stops the test on a wrong size, because front() on an empty list is undefined.
    ASSERT_EQ(whole.ops.size(), 1);
    EXPECT_EQ(whole.ops.front().name, u"Борис"_s);

    // A list missing from valid JSON sets the error of that list and leaves the others usable;
    // text that is not JSON sets all four.
    const UpdateReply noUsers =
        ReadUpdateReply(uR"({"ops":[],"dialogs":[],"requestdialogs":[]})"_s);
    EXPECT_FALSE(noUsers.opsError);
    EXPECT_TRUE(noUsers.usersError);
    // The error is held as an exception pointer, so its type shows only when it is rethrown.
    EXPECT_THROW(std::rethrow_exception(noUsers.usersError), ReplyError);

    const UpdateReply notJson = ReadUpdateReply(u"<html>"_s);
    EXPECT_TRUE(notJson.opsError && notJson.usersError && notJson.dialogsError &&
                notJson.requestsError);
}

// A count of zero drops out together with the comma, and two zeros leave an empty text.
TEST(Attention, CountsInWords) {
    EXPECT_EQ(AttentionText(0, 0), QString());
    EXPECT_EQ(AttentionText(2, 0), u"непрочитанных: 2"_s);
    EXPECT_EQ(AttentionText(0, 1), u"запросов: 1"_s);
    EXPECT_EQ(AttentionText(3, 4), u"непрочитанных: 3, запросов: 4"_s);
    EXPECT_EQ(UnreachableLine(QDateTime(QDate(2026, 12, 17), QTime(10, 42, 5))),
              u"Отсутствует связь с сервером с 10:42:05"_s);
}

} // namespace
