#pragma once

#include "DemoData.h"
#include "ServiceTime.h"

#include <chrono>

// Password hashes at the program's cost would take most of the time of each test.
inline constexpr int TestPasswordIterations = 1;

// The demo account of the data file, its password hashes cheap.
inline const devservice::DemoData& Demo() {
    static const devservice::DemoData data = devservice::LoadDemoData(
        devservice::DefaultDemoDataFile(), nullptr, TestPasswordIterations);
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
