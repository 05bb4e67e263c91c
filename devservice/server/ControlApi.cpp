/*
 * Turns a control request into a call on the service state, the fault injector or the request log,
 * and the result into JSON. Answer reads the body first, then compares method and path with one
 * route after another; the helpers read a fault from the input and write the longer replies. A
 * BadInput thrown on the way comes out as status 400 with its reason, while other exceptions pass
 * through to the caller. A new route has to stand before the 404 at the end.
 */
#include "ControlApi.h"

#include "FaultInjector.h"
#include "JsonInput.h"
#include "JsonWriter.h"
#include "RequestLog.h"
#include "ServiceEndpoints.h"
#include "ServiceState.h"

#include <cmath>

namespace devservice {
namespace {

// The status is 200 either way, so a caller must read "done" to learn whether the request took
// effect.
std::string Done(bool done) {
    return done ? R"({"done":true})" : R"({"done":false})";
}

std::string RequestsJson(const std::vector<LoggedRequest>& requests) {
    JsonWriter json;
    json.BeginObject();
    json.Key("requests");
    json.BeginArray();
    for (const LoggedRequest& request : requests) {
        json.BeginObject();
        json.Member("method", request.method);
        json.Member("path", request.path);
        // Numbers go through Key and Number to stay JSON numbers; Member is used for the texts.
        json.Key("status");
        json.Number(request.status);
        json.Member("error", request.error);
        json.Member("fault", request.fault);
        json.Key("operator");
        json.Number(request.operatorId);
        json.Key("fields");
        json.BeginArray();
        for (const LoggedRequest::Field& field : request.fields) {
            json.BeginObject();
            json.Member("name", field.name);
            json.Member("encoding", field.encoding);
            json.Member("value", field.value);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.Take();
}

Fault FaultOf(const JsonInput& input) {
    Fault fault;
    // A fault without a "count" counts as 1, while an explicit 0 or negative number is refused.
    fault.count = input.Has("count") ? input.Integer("count") : 1;
    if (fault.count < 1)
        throw BadInput("\"count\" must be 1 or more");
    const std::string kind = input.Text("kind", true);
    if (kind == "status") {
        fault.kind = Fault::Kind::Status;
        fault.status = input.Integer("status");
        // Both ends are allowed: 400 and 599 pass, 399 and 600 do not.
        if (fault.status < 400 || fault.status > 599)
            throw BadInput("\"status\" must be an error status, 400 to 599");
    } else if (kind == "stall") {
        fault.kind = Fault::Kind::Stall;
        const double seconds = input.Number("seconds");
        // Written as a negated range so that a NaN, which fails every such comparison, would be
        // refused too.
        if (!(seconds > 0 && seconds <= 600))
            throw BadInput("\"seconds\" must be more than 0 and at most 600");
        // 0.25 seconds becomes 250 ms. Rounding keeps a product that lands just under a whole
        // number from losing a millisecond.
        fault.stall = std::chrono::milliseconds(std::llround(seconds * 1000));
    } else if (kind == "drop") {
        fault.kind = Fault::Kind::Drop;
    } else if (kind == "garbage") {
        fault.kind = Fault::Kind::Garbage;
    } else {
        throw BadInput("\"kind\" is not \"status\", \"stall\", \"drop\" or \"garbage\"");
    }
    return fault;
}

} // namespace

std::string VisitorChatJson(const VisitorChatView& chat) {
    JsonWriter json;
    json.BeginObject();
    json.Key("known");
    json.Bool(chat.known);
    json.Member("operator", chat.operatorName);
    json.Member("operatorpicture", chat.operatorPicture);
    json.Key("operatortyping");
    json.Bool(chat.operatorTyping);
    json.Key("messages");
    json.BeginArray();
    for (const MessageView& message : chat.messages) {
        json.BeginObject();
        json.Member("dtime", message.dtime);
        // Sent as the text "1" or "0", unlike "known" and "operatortyping", which are JSON
        // booleans; a reader that tests it for truth would take "0" for true in JavaScript.
        json.Member("toop", message.toop ? "1" : "0");
        json.Member("msg", message.msg);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.Take();
}

ControlAnswer ControlApi::Answer(std::string_view method, std::string_view path,
                                 const std::multimap<std::string, std::string>& query,
                                 std::string_view body) {
    try {
        // The body is read before the route is known and inside the try, so a BadInput from it
        // becomes a 400 whatever the path.
        const JsonInput input(body);
        const bool post = method == "POST";
        const bool get = method == "GET";
        if (post && path == "/control/visitors") {
            VisitorSeed seed;
            seed.siteId = input.Integer("site");
            seed.name = input.Text("name");
            seed.phone = input.Text("phone");
            seed.email = input.Text("email");
            seed.comment = input.Text("comment");
            seed.ip = input.Text("ip");
            seed.referrer = input.Text("referrer");
            seed.page = input.Text("page");
            seed.visits = input.Has("visits") ? input.Integer("visits") : 1;
            // An id of 0 is the sign that the visitor was not added, so it must not go out as a
            // result.
            const int id = state.AddVisitor(seed);
            if (id == 0)
                throw BadInput("site " + std::to_string(seed.siteId) + " is not in the account");
            return {200, R"({"id":)" + std::to_string(id) + "}"};
        }
        if (post && path == "/control/visitors/remove")
            return {200, Done(state.RemoveVisitor(input.Integer("id")))};
        if (post && path == "/control/visitors/browse")
            return {200, Done(state.VisitorBrowses(input.Integer("id"), input.Text("page", true)))};
        if (post && path == "/control/visitors/message")
            return {200, Done(state.VisitorSays(input.Integer("id"), input.Text("text", true)))};
        if (post && path == "/control/visitors/typing")
            return {200, Done(state.VisitorTyping(input.Integer("id"), input.Flag("typing")))};
        if (post && path == "/control/visitors/request")
            return {200, Done(state.RequestChat(input.Integer("id"), input.Text("text")))};
        if (get && path == "/control/visitors/chat") {
            // This GET takes its id from the query, not from the body. A missing id and one that
            // is not decimal end in the same error.
            const auto id = query.find("id");
            const std::optional<int> visitorId =
                id == query.end() ? std::nullopt : ParseDecimalId(id->second);
            if (!visitorId)
                throw BadInput("the query has no decimal \"id\"");
            // The status does not tell whether the visitor exists: the reply is a 200 that carries
            // the view's "known" flag.
            return {200, VisitorChatJson(state.VisitorChat(*visitorId))};
        }
        if (post && path == "/control/operators/presence")
            return {200, Done(state.SetOperatorPresence(input.Integer("id"),
                                                        input.Text("status", true)))};
        if (post && path == "/control/faults") {
            const std::string faultPath = input.Text("path", true);
            // Searching backwards from position 0 is a test for a prefix: "login" fails for want
            // of the slash, "/control/requests" for being a control path. This keeps faults off
            // the requests that set and clear them.
            if (faultPath.rfind("/", 0) != 0 || faultPath.rfind("/control/", 0) == 0)
                throw BadInput("\"path\" must be a path of the service, not a control "
                               "path");
            // The fault is read completely before Set is entered, so bad input throws and leaves
            // the injector as it was.
            faults.Set(faultPath, FaultOf(input));
            return {200, Done(true)};
        }
        if (post && path == "/control/faults/clear") {
            faults.Clear();
            return {200, Done(true)};
        }
        if (get && path == "/control/requests")
            return {200, RequestsJson(log.Snapshot())};
        if (post && path == "/control/requests/clear") {
            log.Clear();
            return {200, Done(true)};
        }
        // A known path with the wrong method or a trailing slash too many lands here as well.
        return {404, ErrorJson("no such control request")};
    } catch (const BadInput& bad) {
        return {400, ErrorJson(bad.reason)};
    }
}

} // namespace devservice
