/*
 * Runs an HTTPS server on its own thread, notes what each POST or GET carried and answers with
 * what the test has set. Both handlers pass through one function, which stores the request first
 * and then picks the reply, by path if one is set for it. Server threads and the test share the
 * requests, the replies and the stall flag under one mutex. The constructor returns only once the
 * server is running, and the destructor ends stalls before stopping it.
 */
#include "RecordingServer.h"

#include "RawBody.h"

#include <httplib.h>

#include <stdexcept>
#include <thread>

RecordingServer::RecordingServer(TestPki::Certificate certificate) {
    const TestPki& pki = TestPki::Shared();
    server =
        std::make_unique<httplib::SSLServer>(pki.CertificateFile(certificate).toStdString().c_str(),
                                             pki.KeyFile(certificate).toStdString().c_str());
    if (!server->is_valid())
        throw std::runtime_error("test server cannot load its certificate");

    devservice::KeepFormBodiesRaw(*server);
    // A browser keeps idle connections open; stopping would wait out the keep-alive time.
    server->set_keep_alive_timeout(1);
    auto record = [this](const httplib::Request& request, httplib::Response& response,
                         std::string body) {
        Request recorded{request.method,
                         request.path,
                         request.target,
                         request.remote_port,
                         devservice::SentContentType(request),
                         std::move(body),
                         {},
                         {}};
        for (const auto& [name, value] : request.headers) {
            // httplib adds the addresses as pseudo headers; Content-Type is KeepFormBodiesRaw's.
            if (name == "Content-Type" || name.find('_') != std::string::npos)
                continue;
            recorded.headers.emplace_back(
                name == "X-Ulmora-Sent-Content-Type" ? "Content-Type" : name, value);
        }
        recorded.form = devservice::DecodeForm(recorded.contentType, recorded.body);
        std::unique_lock lock(mutex);
        requests.push_back(std::move(recorded));
        const auto byPath = repliesByPath.find(request.path);
        // A copy, because the wait below gives up the lock and the test may set another reply
        // meanwhile.
        const Reply answer = byPath != repliesByPath.end() ? byPath->second : reply;
        // The wait releases the mutex, so a stalled request already shows in Requests() and others
        // can be recorded. A stall of 0 ms, or one after EndStalls(), returns at once.
        stallsEnded.wait_for(lock, answer.stall, [this] { return noMoreStalls; });
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            response.set_header(name.c_str(), value);
        response.set_content(answer.body, answer.contentType.c_str());
    };
    server->Post(".*", [record](const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader) {
        std::string body;
        reader([&](const char* data, size_t length) {
            body.append(data, length);
            return true;
        });
        record(request, response, std::move(body));
    });
    server->Get(".*", [record](const httplib::Request& request, httplib::Response& response) {
        record(request, response, {});
    });

    // A failure here throws before the thread starts; destroying a joinable std::thread in a
    // failed constructor would end the program.
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        throw std::runtime_error("test server cannot bind a port on 127.0.0.1");
    thread = std::thread([this] { server->listen_after_bind(); });
    // A stop that comes before the server runs is lost, and the join then waits for ever.
    while (!server->is_running())
        std::this_thread::yield();

    environment.Set("ULMORA_SERVICE_BASE", BaseUrl().toUtf8());
    environment.Set("ULMORA_CA_FILE", pki.CaFile().toUtf8());
}

RecordingServer::~RecordingServer() {
    // A handler in a long stall, say 60 seconds, would otherwise hold up the join for the rest of
    // it.
    EndStalls();
    server->stop();
    thread.join();
}

QString RecordingServer::BaseUrl() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(port);
}

void RecordingServer::EndStalls() {
    {
        // Changed under the mutex so that a handler between checking the flag and going to sleep
        // cannot miss the notification.
        std::lock_guard lock(mutex);
        noMoreStalls = true;
    }
    stallsEnded.notify_all();
}

void RecordingServer::SetReply(Reply next) {
    std::lock_guard lock(mutex);
    reply = std::move(next);
}

void RecordingServer::SetReplyFor(const std::string& path, Reply next) {
    std::lock_guard lock(mutex);
    repliesByPath[path] = std::move(next);
}

// Returns a copy, so the caller can read it while server threads add more.
std::vector<RecordingServer::Request> RecordingServer::Requests() const {
    std::lock_guard lock(mutex);
    return requests;
}

std::string RecordingServer::CookieOf(const Request& request) {
    for (const auto& [name, value] : request.headers)
        if (name == "Cookie")
            return value;
    return {};
}
