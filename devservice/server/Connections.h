#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace devservice {

// httplib's task queue with a thread for each connection, up to the limit; beyond it the
// connections wait in turn. httplib holds a thread for as long as a connection lasts, so with a
// fixed pool a few slow clients keep everybody else waiting.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(size_t limit)
        : limit(limit) {}
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    void enqueue(std::function<void()> job) override;
    // Runs what is queued, then joins every thread.
    void shutdown() override;

private:
    void Work();

    const size_t limit;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    size_t idle = 0;
    bool stopping = false;
};

// A time limit on receiving each request. httplib's read timeout holds for each read alone, so
// a client that sends a byte now and then would keep its connection, and the thread under it,
// for good. A connection is timed from the start of its TLS handshake, and again from each
// answer written, until the handler of its next request starts; when the limit passes the
// socket is shut down under httplib, whose read then fails.
class RequestDeadlines {
public:
    explicit RequestDeadlines(std::chrono::milliseconds limit);
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // Times the connections of the server: its TLS context learns of every connection, its
    // logger of every answer written. Call once, before the server listens.
    void Watch(httplib::SSLServer& server);

    // The request is in; the handler's work and the answer are not timed.
    static void Answering(const httplib::Request& request);

    // Shuts down every connection still open, as the server stops.
    void CutAll();

private:
    struct Connection {
        int socket = -1;
        bool answering = false;
        bool cut = false;
        std::chrono::steady_clock::time_point since;
    };

    static int ContextIndex();
    static int ConnectionIndex();
    static RequestDeadlines* Of(const SSL* ssl);
    static void OnTlsEvent(const SSL* ssl, int where, int result);
    static void OnTlsFree(void* parent, void* owner, CRYPTO_EX_DATA*, int, long, void*);
    void Mark(const SSL* ssl, bool answering);
    void Run();

    const std::chrono::milliseconds limit;
    std::mutex mutex;
    std::condition_variable wake;
    std::map<const SSL*, Connection> connections;
    bool stopping = false;
    std::thread watcher;
};

} // namespace devservice
