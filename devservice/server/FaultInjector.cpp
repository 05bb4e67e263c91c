/*
 * Keeps at most one pending fault for each exact path and hands it out until its count is used up;
 * one mutex guards the map in each method.
 */
#include "FaultInjector.h"

namespace devservice {

const char* FaultName(Fault::Kind kind) {
    switch (kind) {
    case Fault::Kind::Status:
        return "status";
    case Fault::Kind::Stall:
        return "stall";
    case Fault::Kind::Drop:
        return "drop";
    case Fault::Kind::Garbage:
        return "garbage";
    }
    return "";
}

void FaultInjector::Set(const std::string& path, Fault fault) {
    std::lock_guard lock(mutex);
    // A count of zero or less removes the path's fault.
    if (fault.count > 0)
        faults[path] = fault;
    else
        faults.erase(path);
}

void FaultInjector::Clear() {
    std::lock_guard lock(mutex);
    faults.clear();
}

std::optional<Fault> FaultInjector::Take(const std::string& path) {
    std::lock_guard lock(mutex);
    const auto found = faults.find(path);
    if (found == faults.end())
        return std::nullopt;
    const Fault fault = found->second;
    // With a count of 2, the first call leaves 1, the second erases the entry and the third finds
    // nothing.
    if (--found->second.count <= 0)
        faults.erase(found);
    return fault;
}

} // namespace devservice
