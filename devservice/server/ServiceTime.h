#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace devservice {

using TimePoint = std::chrono::system_clock::time_point;
using Seconds = std::chrono::sys_seconds;

// Where the service reads the time; tests and benchmarks inject their own.
using Clock = std::function<TimePoint()>;
Clock SystemClock();

// "yyyy-mm-dd hh:nn:ss" in UTC, the service's time text.
std::string ServiceTimeText(Seconds time);

// The inverse; nullopt for any text not of exactly that form or not a real date and time.
std::optional<Seconds> ParseServiceTime(std::string_view text);

// Time on the site as the service words it ("45 сек", "3 мин", "2 ч 5 мин"): at most 15
// characters, the capacity of the console's field. Past the first minute it changes once a
// minute, so most visitors of a reply come as they were in the last one.
std::string OnSiteTimeText(std::chrono::seconds elapsed);

// A clock that moves only when told to, safe to read from the server's threads.
class ManualClock {
public:
    explicit ManualClock(TimePoint start)
        : now(start) {}
    TimePoint Now() const;
    void Set(TimePoint time);
    void Advance(std::chrono::milliseconds step);
    Clock AsClock() {
        return [this] { return Now(); };
    }

private:
    mutable std::mutex mutex;
    TimePoint now;
};

} // namespace devservice
