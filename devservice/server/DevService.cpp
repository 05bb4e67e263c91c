/*
 * Serves HTTPS on threads of its own and turns each request into a call on state that the handlers
 * and a periodic tick share. Start makes the certificates, then the token, the routes and the
 * bound port, and launches the server and tick threads last; Stop joins both and frees the server,
 * after which Start may run again. A form request has its body read first, then meets a fault set
 * for its path, then gets its answer and a log entry. Control and widget requests pass no fault
 * step, so a fault set for a path cannot block the requests that manage faults.
 */
#include "DevService.h"

#include "Connections.h"
#include "ControlApi.h"
#include "FaultInjector.h"
#include "JsonWriter.h"
#include "PictureFolder.h"
#include "Pki.h"
#include "RawBody.h"
#include "ReplyCompression.h"
#include "RequestLog.h"
#include "ServiceEndpoints.h"
#include "ServiceState.h"
#include "VisitorWidget.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace devservice {
namespace {

// Connections served at once; more wait for a thread.
constexpr size_t MaxConnections = 128;
// For each read of a request; the whole request has DevServiceOptions::requestTimeLimit.
constexpr time_t ReadTimeoutSeconds = 2;
// An idle kept-alive connection closes sooner than a request is cut off.
constexpr time_t KeepAliveSeconds = 5;
constexpr const char* TextType = "text/plain; charset=utf-8";
constexpr const char* JsonType = "application/json; charset=utf-8";

// inet_pton returns 1 just for a valid literal of the family asked for, so a host name such as
// "localhost" fails both tries. The buffer has the size of an IPv6 address, which also holds the
// shorter IPv4 one.
bool IsIpAddress(const std::string& address) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, address.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

// These listen on every interface and are no address a client can connect to by name, so
// MakeCertificates leaves them out of the certificate.
bool IsAnyAddress(const std::string& address) {
    return address == "0.0.0.0" || address == "::";
}

bool IsLoopbackPeer(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" ||
           address.rfind("::ffff:127.", 0) == 0;
}

// A reply cut off in the middle of a member, not even valid UTF-8: what a broken proxy or a
// crashed back end may hand on with status 200.
constexpr std::string_view GarbageBody = "{\"ops\":[{\"id\":\"1\",\"name\":\"\xD0";

// Sets the body, JSON compressed when the request asks for it, as a web server in front of the
// service would. httplib compresses text replies itself, but not JSON that names its charset.
void SetReplyBody(const httplib::Request& request, httplib::Response& response, std::string body,
                  const std::string& contentType = JsonType) {
    // Set even when the body goes out plain, because a cache must know that the reply depends on
    // this request header.
    response.set_header("Vary", "Accept-Encoding");
    const ContentCoding coding = PreferredCoding(request.get_header_value("Accept-Encoding"));
    if (coding != ContentCoding::Identity && contentType.rfind("application/json", 0) == 0) {
        // When encoding yields nothing, the body goes out unchanged and without a Content-Encoding
        // header, so header and body agree either way.
        if (std::optional<std::string> encoded = EncodeBody(body, coding)) {
            response.set_header("Content-Encoding", CodingName(coding));
            body = std::move(*encoded);
        }
    }
    response.set_content(std::move(body), contentType.c_str());
}

// The added line end keeps the body from being empty, so the error handler set in Route leaves
// this reply as it is.
void ReplyText(httplib::Response& response, int status, const std::string& line) {
    response.status = status;
    response.set_content(line + "\n", TextType);
}

// A refused control request, in the control API's JSON.
void ReplyControlError(const httplib::Request& request, httplib::Response& response, int status,
                       std::string_view reason) {
    response.status = status;
    SetReplyBody(request, response, ErrorJson(reason));
}

void ReplyWidget(const httplib::Request& request, httplib::Response& response,
                 const WidgetAnswer& answer) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        response.set_header(name.c_str(), value);
    SetReplyBody(request, response, answer.body, answer.contentType);
}

// Whole also covers a request that has no body. BodyIsWhole turns TooLarge into status 413 and
// Broken into 400.
enum class BodyRead { Whole, TooLarge, Broken };

// Reads the whole body unless it is larger than the limit.
BodyRead ReadBody(const httplib::Request& request, const httplib::ContentReader& reader,
                  std::string& body) {
    // Without Content-Length and Transfer-Encoding a request has no body (RFC 9112, 6.3);
    // httplib would wait for one until the connection closes.
    if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) {
        // Ends the time limit for receiving this request; the time spent on the answer must not
        // count against it.
        RequestDeadlines::Answering(request);
        return BodyRead::Whole;
    }
    bool tooLarge = false;
    // The body comes in pieces. The size is checked before each append, so the string never
    // exceeds the limit, while a body of exactly 1048576 bytes is still taken. Returning false
    // makes the reader stop and fail, which looks the same as a lost connection; tooLarge tells
    // the two apart.
    const bool read = reader([&](const char* data, size_t length) {
        if (body.size() + length > DevService::MaxBodyBytes) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    RequestDeadlines::Answering(request);
    // httplib itself skips a body whose declared length is over the limit.
    if (tooLarge || request.get_header_value<uint64_t>("Content-Length") > DevService::MaxBodyBytes)
        return BodyRead::TooLarge;
    // The size was ruled out above, so a failed read here means that the body did not arrive in
    // full.
    return read ? BodyRead::Whole : BodyRead::Broken;
}

// Answers a body that could not be read; false when the request ends there.
bool BodyIsWhole(BodyRead read, httplib::Response& response, int& status, std::string& error) {
    // On failure the reply is already written when this returns. The status and the text go back
    // to the caller as well, so that HandleService can log what the client was told.
    if (read == BodyRead::Whole)
        return true;
    status = read == BodyRead::TooLarge ? 413 : 400;
    error =
        read == BodyRead::TooLarge ? "request body larger than 1 MiB" : "request body cut short";
    ReplyText(response, status, error);
    return false;
}

// Closes the connection under the request without a reply, as a failing network would.
void DropConnection(const httplib::Request& request) {
    // The socket is shut down but not closed: its descriptor still belongs to httplib, and closing
    // it here could let a new connection get the same number while httplib uses the old one.
    // SSL_get_fd gives a negative value when there is no descriptor.
    if (request.ssl) {
        const int socket = SSL_get_fd(request.ssl);
        if (socket >= 0)
            ::shutdown(socket, SHUT_RDWR);
    }
}

} // namespace

// Members are built in the order they are declared and destroyed in reverse. State, faults and log
// therefore stand before control and widget, which are constructed from them; keep that order when
// adding members.
struct DevService::Impl {
    Impl(const DemoData& data, DevServiceOptions options, Clock clock)
        : options(std::move(options))
        , state(data, clock)
        , pictures(data.pictureFolder)
        , control(state, faults, log)
        , widget(data, state, clock) {}

    void MakeCertificates();
    void Route();
    void HandleService(const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& reader);
    void HandlePicture(const httplib::Request& request, httplib::Response& response);
    void HandleControl(const httplib::Request& request, httplib::Response& response,
                       std::string_view body);
    void HandleWidget(const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& reader);
    // Applies a fault, if one is set for the path; false when the request ends with it.
    bool MeetFault(const httplib::Request& request, httplib::Response& response,
                   LoggedRequest& logged);
    void WaitUnlessStopping(std::chrono::milliseconds time);

    DevServiceOptions options;
    ServiceState state;
    PictureFolder pictures;
    FaultInjector faults;
    RequestLog log;
    ControlApi control;
    VisitorWidget widget;
    std::string controlToken;
    std::filesystem::path caFile;
    std::filesystem::path certificateFile;
    std::filesystem::path keyFile;
    std::unique_ptr<RequestDeadlines> deadlines; // outlives the server whose connections it times
    std::unique_ptr<httplib::SSLServer> server;
    std::thread serverThread;
    // Set by the server thread once listening returns, so that Start does not wait forever for a
    // server that ended before it was seen running.
    std::atomic<bool> serverEnded = false;
    // 0 until the first Start. Stop does not reset it, so the last port stays readable.
    int port = 0;

    // Used when a hook is set; without one the tick runs once a second.
    std::chrono::milliseconds tickInterval{1000};
    std::function<void(ServiceState&)> tickHook;
    std::thread tickThread;

    // Guards stopping. The tick thread and stalled requests wait on stopSignal with it.
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopping = false;
};

void DevService::Impl::MakeCertificates() {
    namespace fs = std::filesystem;
    // Only a folder made here is closed to others: a folder given may be shared on purpose.
    if (fs::create_directories(options.dataDir))
        fs::permissions(options.dataDir, fs::perms::owner_all, fs::perm_options::replace);
    caFile = options.dataDir / "ca.pem";
    const fs::path caKey = options.dataDir / "ca-key.pem";
    certificateFile = options.dataDir / "server.pem";
    keyFile = options.dataDir / "server-key.pem";

    // The CA is kept, so a console that trusts it once keeps trusting the service.
    const CertificateAuthority ca = [&] {
        // Both files are needed to sign again. If either is missing, a new CA replaces the pair,
        // and clients have to trust the new certificate.
        if (fs::exists(caFile) && fs::exists(caKey))
            return CertificateAuthority::Load(caFile, caKey);
        CertificateAuthority made("Ulmora devservice local CA");
        made.WriteTo(caFile, caKey);
        return made;
    }();
    std::vector<std::string> dnsNames{"localhost"};
    std::vector<std::string> addresses{"127.0.0.1", "::1"};
    const std::string& listen = options.listenAddress;
    if (IsIpAddress(listen)) {
        if (!IsAnyAddress(listen) && listen != "127.0.0.1" && listen != "::1")
            addresses.push_back(listen);
    } else if (listen != "localhost") {
        dnsNames.push_back(listen);
    }
    // Issued anew at each Start, so a changed listen address is covered without a change of the
    // CA.
    ca.IssueServerCertificate(dnsNames, addresses, certificateFile, keyFile);
}

void DevService::Impl::WaitUnlessStopping(std::chrono::milliseconds time) {
    std::unique_lock lock(stopMutex);
    // The condition is tested before the first wait and after each wake-up, so a stop that came
    // earlier returns at once and a spurious wake-up does not end the wait early.
    stopSignal.wait_for(lock, time, [this] { return stopping; });
}

bool DevService::Impl::MeetFault(const httplib::Request& request, httplib::Response& response,
                                 LoggedRequest& logged) {
    // Take uses up one count of the fault, so this must run once per request.
    const std::optional<Fault> fault = faults.Take(request.path);
    if (!fault)
        return true;
    // Logged for a stall too, although that request then gets its usual answer.
    logged.fault = FaultName(fault->kind);
    switch (fault->kind) {
    case Fault::Kind::Status:
        logged.status = fault->status;
        ReplyText(response, fault->status, "injected fault");
        return false;
    // No status is logged here, as the client gets no reply.
    case Fault::Kind::Drop:
        DropConnection(request);
        return false;
    // Holds one of the connection threads for the whole time unless Stop wakes it.
    case Fault::Kind::Stall:
        WaitUnlessStopping(fault->stall);
        return true;
    // Sent as JSON with status 200, so the client finds the damage only when it parses the body.
    case Fault::Kind::Garbage:
        logged.status = 200;
        response.status = 200;
        SetReplyBody(request, response, std::string(GarbageBody));
        return false;
    }
    return true;
}

void DevService::Impl::HandleService(const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader& reader) {
    LoggedRequest logged{request.method, request.path, 0, {}, {}, 0, {}};
    std::string body;
    // The body is read before the fault is looked up, so a refused body does not use up a fault.
    if (!BodyIsWhole(ReadBody(request, reader, body), response, logged.status, logged.error)) {
        log.Add(std::move(logged));
        return;
    }
    if (!MeetFault(request, response, logged)) {
        // AnswerServiceRequest, which otherwise hands back the decoded form, does not run for this
        // request, so the form is decoded here for the log.
        logged.fields = RequestLog::MaskedFields(DecodeForm(SentContentType(request), body));
        log.Add(std::move(logged));
        return;
    }
    ServiceAnswer answer =
        AnswerServiceRequest(state, request.path, SentContentType(request), body);
    logged.status = answer.status;
    logged.error = answer.error;
    logged.operatorId = answer.operatorId;
    logged.fields = RequestLog::MaskedFields(answer.form);
    response.status = answer.status;
    // The body is moved out here; whatever the log needs from the answer has been taken before.
    SetReplyBody(request, response, std::move(answer.body), answer.contentType);
    log.Add(std::move(logged));
}

void DevService::Impl::HandlePicture(const httplib::Request& request, httplib::Response& response) {
    LoggedRequest logged{request.method, request.path, 0, {}, {}, 0, {}};
    // The part of the path after "/img/" is the picture's name. Whichever way the request ends, by
    // a fault, with the picture or with 404, it reaches the one log call at the end.
    if (MeetFault(request, response, logged)) {
        if (const Picture* picture = pictures.Find(request.matches[1].str())) {
            logged.status = 200;
            response.set_content(picture->bytes, picture->contentType.c_str());
        } else {
            logged.status = 404;
            logged.error = "no such picture";
            ReplyText(response, logged.status, logged.error);
        }
    }
    log.Add(std::move(logged));
}

void DevService::Impl::HandleControl(const httplib::Request& request, httplib::Response& response,
                                     std::string_view body) {
    // Checked before the token, so a request from another machine gets 403 whether or not its
    // token is right.
    if (!IsLoopbackPeer(request.remote_addr))
        return ReplyControlError(request, response, 403,
                                 "control requests are taken only from this machine");
    if (!ConstantTimeEquals(Digest(request.get_header_value("X-Control-Token")),
                            Digest(controlToken)))
        return ReplyControlError(request, response, 401, "wrong or missing X-Control-Token");
    const ControlAnswer answer = control.Answer(request.method, request.path, request.params, body);
    response.status = answer.status;
    SetReplyBody(request, response, answer.body);
}

void DevService::Impl::HandleWidget(const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& reader) {
    std::string body;
    // Filled by BodyIsWhole but not used further, since no log entry is written here.
    int status = 0;
    std::string error;
    if (BodyIsWhole(ReadBody(request, reader, body), response, status, error))
        ReplyWidget(request, response,
                    widget.Api(request.matches[1].str(),
                               request.get_header_value(VisitorWidget::TokenHeader), body,
                               request.remote_addr));
}

// httplib tries the patterns of a method in the order they were added and takes the first match,
// so the catch-all patterns must stay last. Start calls this before it binds the port, so the
// settings are in place for the first connection.
void DevService::Impl::Route() {
    KeepFormBodiesRaw(*server, options.compressedReplies);
    // The same limit as in ReadBody: httplib applies it to a declared length, while ReadBody
    // counts the bytes that arrive, which also covers chunked bodies.
    server->set_payload_max_length(MaxBodyBytes);
    // httplib closes a connection after this many requests; its own default is far lower.
    server->set_keep_alive_max_count(100000);
    server->set_read_timeout(ReadTimeoutSeconds);
    server->set_keep_alive_timeout(KeepAliveSeconds);
    // httplib takes ownership of the returned queue and deletes it when listening ends.
    server->new_task_queue = [] { return new ConnectionThreads(MaxConnections); };
    deadlines->Watch(*server);
    // The client learns nothing of the exception but that there was one.
    server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            ReplyText(response, 500, "internal error");
        });
    // httplib calls this for error statuses, also those the handlers set themselves. A reply that
    // has a body is kept; one without, such as a GET that no route matches, gets "request refused
    // with status 404".
    server->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty())
            return;
        ReplyText(response, response.status,
                  response.status == 413
                      ? std::string("request body larger than 1 MiB")
                      : "request refused with status " + std::to_string(response.status));
    });

    // A handler that takes a ContentReader runs before the body is read, which lets ReadBody
    // enforce the limit and tell the failures apart.
    server->Post(
        "/sitesusers/.*",
        [this](const httplib::Request& request, httplib::Response& response,
               const httplib::ContentReader& reader) { HandleService(request, response, reader); });
    // A request without a body is in once its handler runs; ReadBody marks the others.
    const auto get = [this](const char* pattern, httplib::Server::Handler handler) {
        server->Get(pattern, [handler = std::move(handler)](const httplib::Request& request,
                                                            httplib::Response& response) {
            RequestDeadlines::Answering(request);
            handler(request, response);
        });
    };
    get("/img/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
        HandlePicture(request, response);
    });
    get("/widget", [this](const httplib::Request& request, httplib::Response& response) {
        ReplyWidget(request, response, widget.Page(request.get_param_value("site")));
    });
    server->Post(
        "/widget/api/([a-z]+)",
        [this](const httplib::Request& request, httplib::Response& response,
               const httplib::ContentReader& reader) { HandleWidget(request, response, reader); });
    server->Post("/control/.*", [this](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& reader) {
        std::string body;
        int status = 0;
        std::string error;
        if (BodyIsWhole(ReadBody(request, reader, body), response, status, error))
            HandleControl(request, response, body);
    });
    get("/control/.*", [this](const httplib::Request& request, httplib::Response& response) {
        HandleControl(request, response, {});
    });
    // Every other body is read under the same limit before it is turned away.
    auto refuse = [](const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader& reader) {
        std::string body;
        int status = 0;
        std::string error;
        if (BodyIsWhole(ReadBody(request, reader, body), response, status, error))
            ReplyText(response, 404, "no such endpoint");
    };
    // Takes the POST requests that no pattern above matched. The other three methods have no other
    // route, so each such request ends here.
    server->Post(".*", refuse);
    server->Put(".*", refuse);
    server->Patch(".*", refuse);
    server->Delete(".*", refuse);
}

DevService::DevService(const DemoData& data, DevServiceOptions options, Clock clock)
    : impl(std::make_unique<Impl>(data, std::move(options), std::move(clock))) {}

// The threads use impl, so they must be joined before it is destroyed. After an explicit Stop this
// does nothing.
DevService::~DevService() {
    Stop();
}

void DevService::Start() {
    // The server pointer also serves as the mark of a started service. Both failure checks below
    // reset it, so Start can be tried again after them.
    if (impl->server)
        throw std::logic_error("the service is already started");
    // Needs no lock: no thread of this service runs before the first Start or after Stop has
    // joined them.
    impl->stopping = false;
    impl->MakeCertificates();
    impl->controlToken = RandomHex(24);
    impl->server =
        std::make_unique<httplib::SSLServer>(impl->certificateFile.c_str(), impl->keyFile.c_str());
    if (!impl->server->is_valid()) {
        impl->server.reset();
        throw std::runtime_error("the server cannot load its certificate");
    }
    // Must exist before Route, which lets it watch the server.
    impl->deadlines = std::make_unique<RequestDeadlines>(impl->options.requestTimeLimit);
    impl->Route();
    const std::string& listen = impl->options.listenAddress;
    // Binding here and not on the server thread lets a failure reach the caller as an exception
    // and makes Port right when Start returns. With port 0 the system picks one; a failed fixed
    // port becomes -1, so one check covers both cases.
    if (impl->options.port == 0)
        impl->port = impl->server->bind_to_any_port(listen);
    else
        impl->port =
            impl->server->bind_to_port(listen, impl->options.port) ? impl->options.port : -1;
    if (impl->port <= 0) {
        impl->server.reset();
        impl->deadlines.reset();
        throw std::runtime_error("cannot listen on " + listen + " port " +
                                 std::to_string(impl->options.port));
    }
    impl->serverEnded = false;
    impl->serverThread = std::thread([this] {
        // Blocks until the server is stopped or fails.
        impl->server->listen_after_bind();
        impl->serverEnded = true;
    });
    // httplib's stop() does nothing before the server runs, so a quick Stop would hang.
    while (!impl->server->is_running() && !impl->serverEnded)
        std::this_thread::yield();
    // The tick also sends away the visitors of visitor pages that were closed.
    impl->tickThread = std::thread([this] {
        // Read once as the thread starts, so a later change of the interval has no effect until
        // the next Start.
        const std::chrono::milliseconds interval =
            impl->tickHook ? impl->tickInterval : std::chrono::milliseconds(1000);
        std::unique_lock lock(impl->stopMutex);
        // wait_for returns false when the interval passes, which runs one tick, and true once
        // stopping is set, which ends the thread. The interval counts from the end of the last
        // tick: with 1000 ms and a hook that takes 300 ms, ticks start about 1300 ms apart.
        while (!impl->stopSignal.wait_for(lock, interval, [this] { return impl->stopping; })) {
            // Released during the tick, as a slow hook would otherwise hold up Stop and the
            // stalled requests, which need the same mutex.
            lock.unlock();
            // An exception leaving a thread ends the whole program; caught here, it costs the rest
            // of one tick.
            try {
                impl->widget.RemoveIdleVisitors();
                if (impl->tickHook)
                    impl->tickHook(impl->state);
            } catch (const std::exception& error) {
                std::cerr << "ulmora-devservice: tick failed: " << error.what() << '\n';
            }
            lock.lock();
        }
    });
}

void DevService::Stop() {
    if (!impl->server)
        return;
    {
        // Changed under the mutex, so a thread that has just tested stopping and is about to wait
        // cannot miss the signal.
        std::lock_guard lock(impl->stopMutex);
        impl->stopping = true;
    }
    // Wakes stalled requests before the join below, which would otherwise last as long as the
    // longest stall.
    impl->stopSignal.notify_all();
    impl->server->stop();
    // Connections waiting for a request would otherwise hold the stop up to their time-outs.
    impl->deadlines->CutAll();
    if (impl->serverThread.joinable())
        impl->serverThread.join();
    if (impl->tickThread.joinable())
        impl->tickThread.join();
    // Done after both joins, as the server thread still uses the server until then. The deadlines
    // go last, since they time its connections.
    impl->server.reset();
    impl->deadlines.reset();
}

int DevService::Port() const {
    return impl->port;
}

std::string DevService::BaseUrl() const {
    std::string host = impl->options.listenAddress;
    if (host == "0.0.0.0")
        host = "127.0.0.1";
    else if (host == "::")
        host = "[::1]";
    else if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return "https://" + host + ":" + std::to_string(impl->port);
}

// Empty until the first Start has set it.
std::filesystem::path DevService::CaFile() const {
    return impl->caFile;
}

// Refers to the string that the next Start overwrites; copy it to keep the old value.
const std::string& DevService::ControlToken() const {
    return impl->controlToken;
}

// The same object the request threads and the tick hook work on while the service runs.
ServiceState& DevService::State() {
    return impl->state;
}

RequestLog& DevService::Requests() {
    return impl->log;
}

FaultInjector& DevService::Faults() {
    return impl->faults;
}

// Writes without a lock what the tick thread reads, hence the rule to call it before Start. An
// empty hook leaves just the removal of idle visitors.
void DevService::SetTickHook(std::chrono::milliseconds interval,
                             std::function<void(ServiceState&)> hook) {
    impl->tickInterval = interval;
    impl->tickHook = std::move(hook);
}

} // namespace devservice
