#pragma once

#include <fstream>
#include <string>
#include <string_view>

// One memory figure of this process as the kernel counts it ("VmRSS", "RssAnon", ... of
// /proc/self/status), in KiB; -1 where the system gives none.
inline long long ProcessStatusKib(std::string_view name) {
    std::ifstream status("/proc/self/status");
    const std::string label = std::string(name) + ':';
    for (std::string field; status >> field;) {
        long long kib = 0;
        if (field == label && status >> kib)
            return kib;
    }
    return -1;
}
