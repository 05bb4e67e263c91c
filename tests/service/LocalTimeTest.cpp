#include "service/LocalTime.h"

#include "platform/TimeZone.h"
#include "service/Readers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

using namespace Qt::StringLiterals;

// Failure messages show the text rather than the bytes of the object.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct Shift {
    int bias; // minutes, UTC = local + bias
    QString service;
    QString local;
};

void PrintTo(const Shift& shift, std::ostream* out) {
    *out << shift.service.toStdString() << " with bias " << shift.bias;
}

class ToLocalTimeShift : public testing::TestWithParam<Shift> {
protected:
    void TearDown() override { platform::SetBaseBiasForTests(std::nullopt); }
};

TEST_P(ToLocalTimeShift, MovesByTheBaseBias) {
    platform::SetBaseBiasForTests(GetParam().bias);
    EXPECT_EQ(ToLocalTime(GetParam().service), GetParam().local);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToLocalTimeShift,
    testing::Values(Shift{-360, u"2020-06-30 07:53:05"_s, u"2020-06-30 13:53:05"_s},
                    Shift{-360, u"2020-03-01 23:30:00"_s, u"2020-03-02 05:30:00"_s},
                    Shift{-360, u"2020-03-01 18:00:00"_s, u"2020-03-02"_s},
                    Shift{-360, u"2020-06-30 18:00:00"_s, u"2020-07-01"_s},
                    Shift{-360, u"2020-02-28 20:00:00"_s, u"2020-02-29 02:00:00"_s},
                    Shift{-360, u"2020-12-31 19:59:59"_s, u"2021-01-01 01:59:59"_s},
                    Shift{300, u"2020-01-01 03:00:00"_s, u"2019-12-31 22:00:00"_s},
                    Shift{300, u"2020-03-01 04:59:59"_s, u"2020-02-29 23:59:59"_s},
                    Shift{300, u"2020-03-01 05:00:00"_s, u"2020-03-01"_s},
                    Shift{-330, u"2020-06-30 18:30:00"_s, u"2020-07-01"_s},
                    Shift{-345, u"2020-06-30 07:53:05"_s, u"2020-06-30 13:38:05"_s},
                    Shift{0, u"2020-06-30 07:53:05"_s, u"2020-06-30 07:53:05"_s},
                    Shift{0, u"2020-06-30 00:00:00"_s, u"2020-06-30"_s},
                    Shift{0, u"2020-06-30 00:00:01"_s, u"2020-06-30 00:00:01"_s}));

TEST(ToLocalTime, RefusesAnyOtherForm) {
    platform::SetBaseBiasForTests(-360);
    for (const QString& text : {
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
         })
        EXPECT_THROW(ToLocalTime(text), ReplyError) << text.toStdString();
    platform::SetBaseBiasForTests(std::nullopt);
}

// Inputs found by fuzzing: a local date outside the years 1 to 9999 has no form to be written in.
TEST(ToLocalTime, RefusesATimeWhoseLocalDateLeavesFourDigitYears) {
    EXPECT_THROW(ToLocalTime(u"0001-01-01 12:00:00"_s, 976), ReplyError);
    EXPECT_THROW(ToLocalTime(u"9999-12-31 20:00:00"_s, -360), ReplyError);
    EXPECT_EQ(ToLocalTime(u"0001-01-01 12:00:00"_s, 720), u"0001-01-01"_s);
    EXPECT_EQ(ToLocalTime(u"9999-12-31 17:59:59"_s, -360), u"9999-12-31 23:59:59"_s);
}

// Sets TZ for the test and puts the previous value back, also when the test fails.
class TimeZoneVariable {
public:
    TimeZoneVariable() {
        if (const char* old = std::getenv("TZ"))
            saved = old;
    }
    ~TimeZoneVariable() {
        if (saved)
            setenv("TZ", saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void Set(const char* value) {
        setenv("TZ", value, 1);
        tzset();
    }

private:
    std::optional<std::string> saved;
};

TEST(ToLocalTime, FollowsTheSystemZoneWithoutDaylightSaving) {
    platform::SetBaseBiasForTests(std::nullopt);
    TimeZoneVariable zone;

    zone.Set("UTC-6");
    EXPECT_EQ(platform::BaseBiasMinutes(), -360);
    EXPECT_EQ(ToLocalTime(u"2020-06-30 07:53:05"_s), u"2020-06-30 13:53:05"_s);

    // Five hours west with summer time: in June still only the standard five hours.
    zone.Set("XST5XDT,M3.2.0,M11.1.0");
    EXPECT_EQ(platform::BaseBiasMinutes(), 300);
    EXPECT_EQ(ToLocalTime(u"2020-06-30 12:00:00"_s), u"2020-06-30 07:00:00"_s);

    platform::SetBaseBiasForTests(0); // a pinned bias wins over the system's
    EXPECT_EQ(ToLocalTime(u"2020-06-30 12:00:00"_s), u"2020-06-30 12:00:00"_s);
    platform::SetBaseBiasForTests(std::nullopt);
}

} // namespace
