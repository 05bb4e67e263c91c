#pragma once

#include "DemoData.h"
#include "ServiceTime.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace devservice {

class ServiceState;

struct WidgetAnswer {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The visitor page, GET /widget?site=ID, and the requests it makes, POST /widget/api/ACTION
// with a JSON body. A page that arrives gets an unguessable token, which every later request
// names in the X-Widget-Token header: the visitor's id would let one page act for another.
//
// Actions: arrive {"site":ID,"page":PATH,"referrer":URL} gives {"token":...}; browse
// {"page":PATH}, typing {"typing":BOOL}, request {"text":...} and message {"text":...} give
// {"done":BOOL}; chat gives what the visitor sees, as the control API words it. An unknown
// token gets 401, a visitor who is no longer there 410.
class VisitorWidget {
public:
    // Without a request for that long the page is taken as closed and its visitor leaves; the
    // page asks every second, a browser's background tab at least once a minute.
    static constexpr std::chrono::seconds IdleLimit{120};
    static constexpr size_t MaxMessageChars = 2000;
    static constexpr size_t MaxReferrerChars = 2000;
    static constexpr const char* TokenHeader = "X-Widget-Token";

    VisitorWidget(const DemoData& data, ServiceState& state, Clock clock);

    // siteQuery: the "site" of the query, as sent.
    WidgetAnswer Page(std::string_view siteQuery) const;
    // peerAddress: the browser's, which the operators see as the visitor's IP address.
    WidgetAnswer Api(std::string_view action, std::string_view token, std::string_view body,
                     std::string_view peerAddress);
    // The visitors of pages that stopped asking leave.
    void RemoveIdleVisitors();

private:
    struct Session {
        int visitorId = 0;
        size_t site = 0; // in the account's list
        TimePoint lastSeen;
    };

    // The index of the site in the account's list, if the state still has it.
    std::optional<size_t> SiteIndex(int siteId) const;
    WidgetAnswer Arrive(std::string_view body, std::string_view peerAddress);
    WidgetAnswer Act(std::string_view action, const Session& session, std::string_view body);

    std::vector<DemoSite> sites;
    ServiceState& state;
    Clock clock;
    std::mutex mutex;
    std::unordered_map<std::string, Session> sessions; // by the token's digest
};

} // namespace devservice
