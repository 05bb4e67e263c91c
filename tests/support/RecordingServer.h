#pragma once

#include "ScopedEnvironment.h"
#include "TestPki.h"

#include "FormDecoder.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

// An HTTPS server on 127.0.0.1 that records every request as it arrived and answers with a
// reply the test sets. Points ULMORA_SERVICE_BASE and ULMORA_CA_FILE at itself while it lives.
class RecordingServer {
public:
    struct Request {
        std::string method;
        std::string path;   // decoded
        std::string target; // as sent, still percent-encoded
        int remotePort = 0; // the same for requests over one kept-alive connection
        std::string contentType;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        devservice::DecodedForm form; // the body read by the service's own decoder
    };

    struct Reply {
        int status = 200;
        std::string contentType = "application/json";
        std::string body = "{}";
        std::vector<std::pair<std::string, std::string>> headers;
        std::chrono::milliseconds stall{0}; // wait this long before answering
    };

    explicit RecordingServer(TestPki::Certificate certificate = TestPki::Certificate::Trusted);
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    int Port() const { return port; }
    QString BaseUrl() const;

    // The reply to every request, or to requests of one path (the path as sent, without query).
    void SetReply(Reply reply);
    void SetReplyFor(const std::string& path, Reply reply);
    std::vector<Request> Requests() const;
    // Answers the stalled requests now, and every later one at once.
    void EndStalls();

    // The request's Cookie header, empty when it carried none.
    static std::string CookieOf(const Request& request);

private:
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable stallsEnded;
    bool noMoreStalls = false;
    Reply reply;
    std::map<std::string, Reply> repliesByPath;
    std::vector<Request> requests;
    ScopedEnvironment environment;
};
