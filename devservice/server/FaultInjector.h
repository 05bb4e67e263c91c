#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace devservice {

// A fault for the next requests to one path, so tests can see how the console copes.
struct Fault {
    enum class Kind { Status, Stall, Drop, Garbage };
    Kind kind = Kind::Status;
    int status = 500;                   // Status: answer with this
    std::chrono::milliseconds stall{0}; // Stall: wait this long, then answer as usual
    int count = 1;                      // for this many requests
};

const char* FaultName(Fault::Kind kind);

class FaultInjector {
public:
    // Replaces what was set for the path.
    void Set(const std::string& path, Fault fault);
    void Clear();
    // The fault the next request to the path meets, counting it down.
    std::optional<Fault> Take(const std::string& path);

private:
    std::mutex mutex;
    std::map<std::string, Fault> faults;
};

} // namespace devservice
