#pragma once

#include "DemoData.h"
#include "ServiceTime.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace devservice {

class FaultInjector;
class RequestLog;
class ServiceState;

struct DevServiceOptions {
    std::string listenAddress = "127.0.0.1";
    int port = 8443; // 0: any free port
    // Holds the local CA, made on first start and kept, and the server certificate it signs.
    std::filesystem::path dataDir;
    // To receive a request whole, counted from the connection's start or its last answer; a
    // slower client is cut off.
    std::chrono::milliseconds requestTimeLimit{10000};
    // Replies are compressed when the client asks for it, as a web server in front of the
    // service would; off, the client's Accept-Encoding is ignored.
    bool compressedReplies = true;
};

// The stand-in Ulmora service: HTTPS endpoints of the console, pictures, the visitor page, the
// control API.
class DevService {
public:
    static constexpr size_t MaxBodyBytes = 1024 * 1024;

    DevService(const DemoData& data, DevServiceOptions options, Clock clock = SystemClock());
    ~DevService();
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    // Makes or loads the certificates, binds and serves on threads of its own; throws
    // std::runtime_error when it cannot.
    void Start();
    void Stop();

    int Port() const;
    std::string BaseUrl() const; // "https://127.0.0.1:PORT"
    std::filesystem::path CaFile() const;
    // Control requests carry it in the X-Control-Token header; a fresh one each start.
    const std::string& ControlToken() const;
    ServiceState& State();
    RequestLog& Requests();
    // The faults the next requests meet, as the control API sets them.
    FaultInjector& Faults();

    // The seam for a simulation: while the service runs, hook is called every interval on a
    // thread of its own. Set it before Start.
    void SetTickHook(std::chrono::milliseconds interval, std::function<void(ServiceState&)> hook);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace devservice
