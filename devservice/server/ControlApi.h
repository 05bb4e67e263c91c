#pragma once

#include <map>
#include <string>
#include <string_view>

namespace devservice {

class FaultInjector;
class RequestLog;
class ServiceState;
struct VisitorChatView;

struct ControlAnswer {
    int status = 200;
    std::string body; // JSON
};

// The test control requests under "/control/", JSON in and out. Whoever calls it has already
// checked that the peer is local and that the token is right.
class ControlApi {
public:
    ControlApi(ServiceState& state, FaultInjector& faults, RequestLog& log)
        : state(state)
        , faults(faults)
        , log(log) {}

    ControlAnswer Answer(std::string_view method, std::string_view path,
                         const std::multimap<std::string, std::string>& query,
                         std::string_view body);

private:
    ServiceState& state;
    FaultInjector& faults;
    RequestLog& log;
};

// What the visitor sees of the chat, as JSON: the control API and the visitor page answer it.
std::string VisitorChatJson(const VisitorChatView& chat);

} // namespace devservice
