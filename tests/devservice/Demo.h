#pragma once

#include "DemoData.h"
#include "ServiceTime.h"

#include <chrono>

// The demo account of the data file, read once per test program: hashing its passwords is slow.
inline const devservice::DemoData& Demo() {
    static const devservice::DemoData data =
        devservice::LoadDemoData(devservice::DefaultDemoDataFile());
    return data;
}

inline constexpr const char* DemoPassword = "ulmora-demo";

// Operators and sites of the demo data that the tests use.
enum DemoId {
    Anna = 1,    // sites 101 and 102
    Boris = 2,   // site 101
    Vera = 3,    // sites 102 and 103
    Grigory = 4, // site 103
    Egor = 6,    // sites 102 and 101
    Shop = 101,
    Travel = 102,
    Clinic = 103,
};

// 2024-03-01 10:00:00 UTC: the tests' clock starts at a whole second.
inline devservice::TimePoint TestStart() {
    using namespace std::chrono;
    return sys_days(year(2024) / 3 / 1) + hours(10);
}
