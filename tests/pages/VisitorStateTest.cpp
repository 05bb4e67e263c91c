/*
 * Checks the rules that turn a visitor's operator name, request count and visit time into a state,
 * and the filters by state and by site. Times are texts in UTC and the clock is handed in as a
 * callable, so the tables of cases can be worked out against one fixed moment and the readings of
 * the clock can be counted. The last two tests change the time zone of the process through the
 * environment and leave it to a scope guard to put it back, because the time rules must give the
 * same answer in any zone.
 */
#include "ScopedEnvironment.h"

#include "pages/VisitorState.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString Now = u"2024-03-01 10:00:00"_s;

// Takes the three fields the state rules are tested on; the id and the domain stay the same, so a
// different result comes from one of the arguments.
TUserSB Visitor(const QString& opname, const QString& dialogscnt, const QString& visittime) {
    TUserSB usb;
    usb.id = 7;
    usb.urlto = u"shop.ru"_s;
    usb.opname = opname;
    usb.dialogscnt = dialogscnt;
    usb.visittime = visittime;
    return usb;
}

// A clock that counts how often it was read.
struct CountingClock {
    int reads = 0;
    ServiceClock Clock() {
        // The callable holds a pointer to this object, so the counter has to stay in place for as
        // long as the callable may be used.
        return [this] {
            ++reads;
            return Now;
        };
    }
};

// The process in another time zone for one test; the C library reads it again both ways.
class ScopedZone {
public:
    explicit ScopedZone(const QByteArray& zone) {
        environment.Set("TZ", zone);
        // tzset() makes the C library take over TZ, so it comes after the variable is set; the
        // other way round it would read the old zone.
        tzset();
    }

private:
    struct ReadAgain {
        ~ReadAgain() { tzset(); }
    };
    // Members are destroyed in reverse order of declaration: environment goes first and restores
    // TZ, then this one calls tzset(). Swapped, the library would read the test's zone once more
    // and carry it into later tests.
    ReadAgain readAgain; // after the environment is put back
    ScopedEnvironment environment;
};

const char* Name(VisitorState state) {
    switch (state) {
    case VisitorState::InChat:
        return "in chat";
    case VisitorState::NewVisitor:
        return "new visitor";
    case VisitorState::DialogRequest:
        return "dialog request";
    case VisitorState::Missed:
        return "missed";
    }
    // Reached by a value outside the enumerators. With no default label in the switch, a compiler
    // can still warn about an enumerator without a case.
    return "?";
}

TEST(VisitorState, TheStateRuleTakesTheFirstConditionThatHolds) {
    struct Case {
        const char* label;
        TUserSB usb;
        VisitorState expected;
    };
    // M is the number of whole minutes between visit time and clock: 119 s gives 1 and is still a
    // request, 120 s gives 2 and is missed. The operator's name is tested first, so a
    // ten-minute-old request with an operator is in chat. The count comes next and is compared as
    // text, so "00" is not "0". A visit three minutes ahead gives 3, as one three minutes ago
    // would, and without a readable time the request stays a request.
    const std::vector<Case> cases = {
        {"operator named, old request", Visitor(u"Анна"_s, u"3"_s, u"2024-03-01 09:50:00"_s),
         VisitorState::InChat},
        {"no request, long on the site", Visitor({}, u"0"_s, u"2024-03-01 09:00:00"_s),
         VisitorState::NewVisitor},
        {"request 30 s ago (M = 0)", Visitor({}, u"1"_s, u"2024-03-01 09:59:30"_s),
         VisitorState::DialogRequest},
        {"request 90 s ago (M = 1)", Visitor({}, u"1"_s, u"2024-03-01 09:58:30"_s),
         VisitorState::DialogRequest},
        {"two requests 119 s ago (M = 1)", Visitor({}, u"2"_s, u"2024-03-01 09:58:01"_s),
         VisitorState::DialogRequest},
        {"request 120 s ago (M = 2)", Visitor({}, u"1"_s, u"2024-03-01 09:58:00"_s),
         VisitorState::Missed},
        {"a visit time ahead counts as a distance", Visitor({}, u"1"_s, u"2024-03-01 10:03:00"_s),
         VisitorState::Missed},
        {"count text other than \"0\"", Visitor({}, u"00"_s, u"2024-03-01 09:59:59"_s),
         VisitorState::DialogRequest},
        {"unreadable visit time", Visitor({}, u"1"_s, u"2024-03-01T09:00:00"_s),
         VisitorState::DialogRequest},
        {"no visit time", Visitor({}, u"1"_s, {}), VisitorState::DialogRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_STREQ(Name(StateOf(c.usb, [] { return Now; })), Name(c.expected));
    }
}

TEST(VisitorState, TheStateFilterFollowsItsTable) {
    const QStringList choices = {u"Все посетители"_s, u"В чате"_s, u"Новые посетители"_s,
                                 u"Пропущенные обращения"_s, u"Запрос диалога"_s};
    struct Case {
        const char* label;
        TUserSB usb;
        std::vector<bool> passes; // in the order of choices
    };
    // The choices overlap. The missed filter looks at the time alone, so a visitor in chat with M
    // = 2 and a new one with M = 5 both pass it. The dialog request filter wants M = 0 and no
    // operator but does not ask for a request, so a new visitor who came 15 s ago passes. M = 1
    // falls between the two, and an unreadable time fails both.
    const std::vector<Case> cases = {
        {"in chat, visit 1 min ago",
         Visitor(u"Анна"_s, u"1"_s, u"2024-03-01 09:59:00"_s),
         {true, true, false, false, false}},
        {"in chat, visit 2 min ago",
         Visitor(u"Анна"_s, u"1"_s, u"2024-03-01 09:58:00"_s),
         {true, true, false, true, false}},
        {"new visitor who just came",
         Visitor({}, u"0"_s, u"2024-03-01 09:59:45"_s),
         {true, false, true, false, true}},
        {"new visitor, here 5 min",
         Visitor({}, u"0"_s, u"2024-03-01 09:55:00"_s),
         {true, false, true, true, false}},
        {"request 30 s ago",
         Visitor({}, u"1"_s, u"2024-03-01 09:59:30"_s),
         {true, false, false, false, true}},
        {"request 90 s ago: dialog request icon, but M = 1",
         Visitor({}, u"1"_s, u"2024-03-01 09:58:30"_s),
         {true, false, false, false, false}},
        {"request 2 min ago",
         Visitor({}, u"1"_s, u"2024-03-01 09:58:00"_s),
         {true, false, false, true, false}},
        {"unreadable visit time",
         Visitor({}, u"1"_s, u"yesterday"_s),
         {true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        for (qsizetype i = 0; i < choices.size(); ++i) {
            SCOPED_TRACE(testing::Message() << c.label << " / " << choices.at(i).toStdString());
            EXPECT_EQ(PassesStateFilter(c.usb, choices.at(i), [] { return Now; }), c.passes.at(i));
        }
    }
    // A caption outside the table refuses even a new visitor who came this very second.
    EXPECT_FALSE(PassesStateFilter(Visitor({}, u"0"_s, Now), u"Все"_s, [] { return Now; }));
}

TEST(VisitorState, TheClockIsReadOnlyWhenATimeTestIsReached) {
    struct Case {
        const char* label;
        TUserSB usb;
        QString choice; // empty: the state rule
        int reads;
    };
    const TUserSB inChat = Visitor(u"Анна"_s, u"1"_s, u"not a time"_s);
    const TUserSB asking = Visitor({}, u"1"_s, u"not a time"_s);
    const TUserSB fresh = Visitor({}, u"0"_s, u"not a time"_s);
    // No visit time here is readable, so the counts depend on the branch taken and not on the time
    // itself. An operator ends the dialog request filter before its time test (0 readings) but
    // makes no difference to the missed filter (1 reading).
    const std::vector<Case> cases = {
        {"all visitors", asking, u"Все посетители"_s, 0},
        {"in chat", asking, u"В чате"_s, 0},
        {"new visitors", asking, u"Новые посетители"_s, 0},
        {"missed", inChat, u"Пропущенные обращения"_s, 1},
        {"dialog request with an operator", inChat, u"Запрос диалога"_s, 0},
        {"dialog request without one", asking, u"Запрос диалога"_s, 1},
        {"state of a visitor in chat", inChat, {}, 0},
        {"state of a new visitor", fresh, {}, 0},
        {"state of an asking visitor", asking, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh counter for each case, so that readings do not add up; the states and answers
        // returned below are dropped.
        CountingClock clock;
        if (c.choice.isEmpty())
            StateOf(c.usb, clock.Clock());
        else
            PassesStateFilter(c.usb, c.choice, clock.Clock());
        EXPECT_EQ(clock.reads, c.reads);
    }
}

TEST(VisitorState, TheSiteFilterComparesTheDomainExactly) {
    struct Case {
        QString choice;
        QString urlto;
        bool passes;
    };
    // The choice for all sites passes even an empty domain. Another choice is compared character
    // by character, so capital letters or a closing slash make a different site.
    const std::vector<Case> cases = {
        {u"Все сайты"_s, u"shop.ru"_s, true},
        {u"Все сайты"_s, {}, true},
        {u"shop.ru"_s, u"shop.ru"_s, true},
        {u"shop.ru"_s, u"travel.ru"_s, false},
        {u"shop.ru"_s, u"SHOP.ru"_s, false},
        {u"shop.ru"_s, u"shop.ru/"_s, false},
        {u"shop.ru"_s, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.choice + u" / "_s + c.urlto).toStdString());
        TUserSB usb;
        usb.urlto = c.urlto;
        EXPECT_EQ(PassesSiteFilter(usb, c.choice), c.passes);
    }
}

TEST(VisitorState, MinutesAreCountedInUtcAcrossASummerTimeChange) {
    // Berlin moved its clocks from 02:00 to 03:00 local at 01:00 UTC that night: two minutes
    // passed, not sixty-two.
    const ScopedZone berlin("Europe/Berlin");
    EXPECT_EQ(MinutesSinceVisit(u"2024-03-31 00:59:30"_s, u"2024-03-31 01:01:30"_s), 2);
    // 70 s have passed, which is M = 1, so the request is not yet missed.
    EXPECT_EQ(StateOf(Visitor({}, u"1"_s, u"2024-03-31 00:59:30"_s),
                      [] { return u"2024-03-31 01:00:40"_s; }),
              VisitorState::DialogRequest);

    // The clock writes UTC, summer or winter.
    EXPECT_EQ(ServiceTimeOf(QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime)),
              u"2024-07-01 10:00:00"_s);
    // Berlin is two hours ahead of UTC in July and one in January, so the same local noon becomes
    // 10:00 and 11:00.
    EXPECT_EQ(ServiceTimeOf(QDateTime(QDate(2024, 1, 15), QTime(12, 0), Qt::LocalTime)),
              u"2024-01-15 11:00:00"_s);
}

TEST(VisitorState, TheCurrentTimeIsUtcWhateverTheZone) {
    // Fourteen hours ahead of UTC: a local clock would be 840 minutes off.
    const ScopedZone kiritimati("Pacific/Kiritimati");
    const std::optional<qint64> minutes =
        MinutesSinceVisit(CurrentServiceTime(), ServiceTimeOf(QDateTime::currentDateTimeUtc()));
    // An unreadable time gives no value, and the comparison below needs one.
    ASSERT_TRUE(minutes);
    // The two clocks are read moments apart, so a small distance is allowed instead of demanding
    // 0.
    EXPECT_LE(*minutes, 1);
    // There is no 30th of February, so the text gives no value instead of sliding into March.
    EXPECT_FALSE(MinutesSinceVisit(u"2024-02-30 10:00:00"_s, Now));
}

} // namespace
