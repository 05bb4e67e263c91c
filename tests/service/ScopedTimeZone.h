#pragma once

#include "ScopedEnvironment.h"

#include <QByteArray>

#include <ctime>
#include <optional>

// Puts the process in the time zone TZ names (an Olson name or a POSIX rule) for one test, and
// the C library back in the previous one after it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const QByteArray& zone) {
        environment.emplace();
        environment->Set("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        environment.reset(); // TZ back first, then read again
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnvironment> environment;
};
