/*
 * Converts the service's UTC timestamps to local time in many zones and counts the minutes between
 * two of them. The two conversions differ in one point: ToLocalTime reads TZ afresh, while
 * ToLocalTimeInLoadedZone uses the zone the C library has already loaded. Each test therefore sets
 * its zone through ScopedTimeZone before it converts. Text of any other form has to end in a
 * ReplyError from every function.
 */
#include "service/LocalTime.h"

#include "service/Readers.h"

#include "ScopedTimeZone.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

// Failure messages show the text rather than the bytes of the object.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct Shift {
    const char* zone; // TZ: an Olson name or a POSIX rule
    QString service;
    QString local;
};

// GoogleTest finds this by the argument's type and prints a failing parameter with it.
void PrintTo(const Shift& shift, std::ostream* out) {
    *out << shift.service.toStdString() << " in " << shift.zone;
}

class ToLocalTimeShift : public testing::TestWithParam<Shift> {};

// Both conversions must agree here because the zone is loaded before either is called.
TEST_P(ToLocalTimeShift, IsTheLocalTimeOfThatInstant) {
    const QByteArray zone = GetParam().zone;
    // Without its file the C library would quietly take UTC.
    if (zone.contains('/')) {
        ASSERT_TRUE(QFile::exists(u"/usr/share/zoneinfo/"_s + QString::fromUtf8(zone)))
            << "tzdata is not installed";
    }
    ScopedTimeZone timeZone(zone);
    EXPECT_EQ(ToLocalTime(GetParam().service), GetParam().local);
    EXPECT_EQ(ToLocalTimeInLoadedZone(GetParam().service), GetParam().local);
}

// Local midnight is written as the date alone: 22:00 UTC plus two hours gives 2020-07-01 with no
// time. In the repeated autumn hour 00:30 and 01:30 UTC both become 02:30, so the local text
// cannot be turned back into one instant.
INSTANTIATE_TEST_SUITE_P(
    DaylightSaving, ToLocalTimeShift,
    testing::Values(
        Shift{"Europe/Berlin", u"2020-01-15 12:00:00"_s, u"2020-01-15 13:00:00"_s},
        Shift{"Europe/Berlin", u"2020-06-30 07:53:05"_s, u"2020-06-30 09:53:05"_s},
        // Spring forward at 01:00 UTC: 02:00 local is never shown.
        Shift{"Europe/Berlin", u"2020-03-29 00:59:59"_s, u"2020-03-29 01:59:59"_s},
        Shift{"Europe/Berlin", u"2020-03-29 01:00:00"_s, u"2020-03-29 03:00:00"_s},
        // Fall back at 01:00 UTC: the hour from 02:00 local comes twice.
        Shift{"Europe/Berlin", u"2020-10-25 00:30:00"_s, u"2020-10-25 02:30:00"_s},
        Shift{"Europe/Berlin", u"2020-10-25 00:59:59"_s, u"2020-10-25 02:59:59"_s},
        Shift{"Europe/Berlin", u"2020-10-25 01:00:00"_s, u"2020-10-25 02:00:00"_s},
        Shift{"Europe/Berlin", u"2020-10-25 01:30:00"_s, u"2020-10-25 02:30:00"_s},
        Shift{"Europe/Berlin", u"2020-06-30 22:00:00"_s, u"2020-07-01"_s},
        Shift{"Europe/Berlin", u"2020-12-31 23:00:00"_s, u"2021-01-01"_s},
        // A rule rather than a file: five hours west, summer time from March to November.
        Shift{"XST5XDT,M3.2.0,M11.1.0", u"2020-06-30 12:00:00"_s, u"2020-06-30 08:00:00"_s},
        Shift{"XST5XDT,M3.2.0,M11.1.0", u"2020-12-01 12:00:00"_s, u"2020-12-01 07:00:00"_s}));

// POSIX rules count hours west of Greenwich, so "<+06>-6" lies six hours east: 23:30 becomes 05:30
// on the next day. Kolkata is five and a half hours ahead, which moves its midnight to 18:30 UTC.
// Dates on both sides of 29 February, a month's end and a year's end check that the day carries
// over correctly.
INSTANTIATE_TEST_SUITE_P(
    NoDaylightSaving, ToLocalTimeShift,
    testing::Values(Shift{"Europe/Moscow", u"2020-01-15 12:00:00"_s, u"2020-01-15 15:00:00"_s},
                    Shift{"Europe/Moscow", u"2020-06-30 07:53:05"_s, u"2020-06-30 10:53:05"_s},
                    Shift{"Europe/Moscow", u"2020-06-30 21:00:00"_s, u"2020-07-01"_s},
                    // The instant's own rules: Moscow still had summer time in 2010.
                    Shift{"Europe/Moscow", u"2010-07-01 12:00:00"_s, u"2010-07-01 16:00:00"_s},
                    Shift{"Asia/Kolkata", u"2020-06-30 07:53:05"_s, u"2020-06-30 13:23:05"_s},
                    Shift{"Asia/Kolkata", u"2020-06-30 18:30:00"_s, u"2020-07-01"_s},
                    Shift{"Asia/Kolkata", u"2020-02-28 18:30:01"_s, u"2020-02-29 00:00:01"_s},
                    Shift{"<+06>-6", u"2020-03-01 23:30:00"_s, u"2020-03-02 05:30:00"_s},
                    Shift{"<+06>-6", u"2020-03-01 18:00:00"_s, u"2020-03-02"_s},
                    Shift{"<+06>-6", u"2020-12-31 19:59:59"_s, u"2021-01-01 01:59:59"_s},
                    Shift{"<-05>5", u"2020-01-01 03:00:00"_s, u"2019-12-31 22:00:00"_s},
                    Shift{"<-05>5", u"2020-03-01 04:59:59"_s, u"2020-02-29 23:59:59"_s},
                    Shift{"<-05>5", u"2020-03-01 05:00:00"_s, u"2020-03-01"_s},
                    Shift{"UTC0", u"2020-06-30 07:53:05"_s, u"2020-06-30 07:53:05"_s},
                    Shift{"UTC0", u"2020-06-30 00:00:00"_s, u"2020-06-30"_s},
                    Shift{"UTC0", u"2020-06-30 00:00:01"_s, u"2020-06-30 00:00:01"_s}));

// The form is fixed: four, two and two digits, one space, then three pairs of digits, with nothing
// before or after. Digits have to be ASCII, so the full-width five and the Arabic-Indic year are
// refused. The date has to exist, which rules out 29 February 2021, and so does the time, with no
// hour 24 and no leap second. A date alone is refused too, although ToLocalTime itself writes one
// for midnight.
const QString NotServiceTimes[] = {
    u"2020/06/30 07:53:05"_s,
    u"2020-06-30T07:53:05"_s,
    u"2020-06-30 07.53.05"_s,
    u"2020-06-30  07:53:05"_s,
    u"2020-6-30 07:53:05"_s,
    u"abcd-06-30 07:53:05"_s,
    u"+020-06-30 07:53:05"_s,
    u"2020-06-3x 07:53:05"_s,
    u"2020-06-30 -1:53:05"_s,
    u"2020-06-30 07:53:0\uFF15"_s,
    u"0000-01-01 10:00:00"_s,
    u"20-06-30 07:53:05"_s,
    u"2020-02-30 10:00:00"_s,
    u"2021-02-29 10:00:00"_s,
    u"2020-13-01 10:00:00"_s,
    u"2020-06-30 24:00:00"_s,
    u"2020-06-30 23:60:00"_s,
    u"2020-06-30 23:59:60"_s,
    u"2020-06-30 07:53"_s,
    u"2020-06-30"_s,
    u"2020-06-30 07:53:05 "_s,
    u"2020-06-30 07:53:05\n"_s,
    u"2020-06-30 07:53:05.250"_s,
    u"2020-06-30 07:53:05Z"_s,
    u" 2020-06-30 07:53:05"_s,
    u"٢٠٢٠-06-30 07:53:05"_s,
    u""_s,
};

TEST(ServiceTime, AnyOtherFormIsRefused) {
    ScopedTimeZone zone("Europe/Berlin");
    const QString valid = u"2020-06-30 07:53:05"_s;
    for (const QString& text : NotServiceTimes) {
        EXPECT_THROW(ToLocalTime(text), ReplyError) << text.toStdString();
        EXPECT_THROW(ToLocalTimeInLoadedZone(text), ReplyError) << text.toStdString();
        // The other argument is valid, so the exception can only come from the bad one; each
        // position is tried in turn.
        EXPECT_THROW(MinutesBetween(text, valid), ReplyError) << text.toStdString();
        EXPECT_THROW(MinutesBetween(valid, text), ReplyError) << text.toStdString();
    }
}

TEST(ToLocalTime, ALocalDateOutsideFourDigitYearsIsRefused) {
    {
        // One hour east, 9999-12-31 23:30 would fall in the year 10000, which does not fit four
        // digits. The year 1 does fit and keeps its leading zeros.
        ScopedTimeZone zone("<+01>-1");
        EXPECT_EQ(ToLocalTime(u"0001-01-01 00:30:00"_s), u"0001-01-01 01:30:00"_s);
        EXPECT_THROW(ToLocalTime(u"9999-12-31 23:30:00"_s), ReplyError);
    }
    // Five hours west the limits swap: the end of 9999 moves back to 18:30, while the first half
    // hour of year 1 would fall in the year before it.
    ScopedTimeZone zone("<-05>5");
    EXPECT_EQ(ToLocalTime(u"9999-12-31 23:30:00"_s), u"9999-12-31 18:30:00"_s);
    EXPECT_THROW(ToLocalTime(u"0001-01-01 00:30:00"_s), ReplyError);
}

TEST(ToLocalTime, ReadsTheZoneAfreshUnlikeTheReadersForm) {
    ScopedTimeZone zone("Europe/Moscow");
    ScopedEnvironment environment;
    // Changes only the variable; the C library goes on using Moscow until something makes it read
    // TZ again.
    environment.Set("TZ", "Asia/Kolkata"); // not read yet

    // The order of these three calls matters. The first still adds Moscow's three hours, the
    // second reads TZ and adds Kolkata's five and a half, and that leaves the new zone loaded for
    // the third.
    EXPECT_EQ(ToLocalTimeInLoadedZone(u"2020-06-30 12:00:00"_s), u"2020-06-30 15:00:00"_s);
    EXPECT_EQ(ToLocalTime(u"2020-06-30 12:00:00"_s), u"2020-06-30 17:30:00"_s);
    EXPECT_EQ(ToLocalTimeInLoadedZone(u"2020-06-30 12:00:00"_s), u"2020-06-30 17:30:00"_s);
}

TEST(MinutesBetween, CountsWholeMinutesOfUtcEitherWay) {
    // Seconds count towards the difference but a part of a minute is dropped: 59 seconds give 0,
    // 60 give 1 and 119 still give 1. From 23:00 on 28 February to 01:00 on 1 March it is 26 hours
    // in 2020 and 2 in 2019, because of the leap day. The widest span exceeds 32 bits, hence
    // qint64.
    const struct {
        QString from;
        QString to;
        qint64 minutes;
    } cases[] = {
        {u"2020-06-30 07:53:05"_s, u"2020-06-30 07:53:05"_s, 0},
        {u"2020-06-30 07:53:05"_s, u"2020-06-30 07:54:04"_s, 0},
        {u"2020-06-30 07:53:05"_s, u"2020-06-30 07:54:05"_s, 1},
        {u"2020-06-30 07:53:05"_s, u"2020-06-30 07:55:04"_s, 1},
        {u"2020-12-31 23:59:30"_s, u"2021-01-01 00:00:29"_s, 0},
        {u"2020-02-28 23:00:00"_s, u"2020-03-01 01:00:00"_s, 26 * 60},
        {u"2019-02-28 23:00:00"_s, u"2019-03-01 01:00:00"_s, 2 * 60},
        // Across Berlin's switches: UTC has no hour missing and none twice.
        {u"2020-03-29 00:30:00"_s, u"2020-03-29 01:30:00"_s, 60},
        {u"2020-10-25 00:30:00"_s, u"2020-10-25 01:30:00"_s, 60},
        {u"2019-06-30 07:53:05"_s, u"2020-06-30 07:53:05"_s, 366 * 24 * 60},
        {u"0001-01-01 00:00:00"_s, u"9999-12-31 23:59:59"_s, 5258964959},
    };
    // The same counts in every zone show that the zone of the process plays no part.
    for (const char* zone : {"UTC0", "Europe/Berlin", "Asia/Kolkata"}) {
        ScopedTimeZone timeZone(zone);
        for (const auto& c : cases) {
            EXPECT_EQ(MinutesBetween(c.from, c.to), c.minutes)
                << c.from.toStdString() << " to " << c.to.toStdString() << " in " << zone;
            // The order of the arguments does not matter: the count is a distance and never
            // negative.
            EXPECT_EQ(MinutesBetween(c.to, c.from), c.minutes) << "reversed";
        }
    }
}

} // namespace
