/*
 * Converts between whole UTC seconds and fixed-width text, words elapsed time for display, and
 * supplies the real and the manual clock. The formatter and the parser share one 19-character
 * layout, so a change to one needs the same change in the other. Only the manual clock holds
 * state, guarded by its mutex.
 */
#include "ServiceTime.h"

#include <cstdio>

namespace devservice {

using namespace std::chrono;

Clock SystemClock() {
    return [] { return system_clock::now(); };
}

std::string ServiceTimeText(Seconds time) {
    // Rounding down, not toward zero, keeps the time of day non-negative before 1970: -1 second
    // gives 1969-12-31 23:59:59.
    const auto day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(time - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return text;
}

std::optional<Seconds> ParseServiceTime(std::string_view text) {
    // Every position is fixed: digits, and the separators of "yyyy-mm-dd hh:nn:ss".
    constexpr std::string_view pattern = "dddd-dd-dd dd:dd:dd";
    // Checked first, so the fixed offsets below stay inside the text.
    if (text.size() != pattern.size())
        return std::nullopt;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i])
            return std::nullopt;
    }
    auto number = [&](size_t at, size_t length) {
        int value = 0;
        for (size_t i = at; i < at + length; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    const year_month_day date{year(number(0, 4)), month(unsigned(number(5, 2))),
                              day(unsigned(number(8, 2)))};
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // Digits alone let 2023-02-30 through; ok() rejects it before the date becomes a day count.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return sys_days(date) + hours(hour) + minutes(minute) + std::chrono::seconds(second);
}

std::string OnSiteTimeText(std::chrono::seconds elapsed) {
    // A negative span, as when a clock is set back, counts as zero.
    const long long total = std::max<long long>(0, elapsed.count());
    // Only the hours are capped, for width; 3725 seconds give 1 hour and 2 minutes.
    const long long hoursPart = std::min<long long>(total / 3600, 999);
    const long long minutesPart = total / 60 % 60;
    if (total < 60)
        return std::to_string(total) + " сек";
    if (total < 3600)
        return std::to_string(minutesPart) + " мин";
    return std::to_string(hoursPart) + " ч " + std::to_string(minutesPart) + " мин";
}

// Functions from AsClock call this through a raw pointer, so the clock must outlive them.
TimePoint ManualClock::Now() const {
    std::lock_guard lock(mutex);
    return now;
}

void ManualClock::Set(TimePoint time) {
    std::lock_guard lock(mutex);
    now = time;
}

void ManualClock::Advance(std::chrono::milliseconds step) {
    std::lock_guard lock(mutex);
    now += step;
}

} // namespace devservice
