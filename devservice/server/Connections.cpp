/*
 * Gives httplib's connections threads to run on and cuts those whose requests take too long to
 * arrive. ConnectionThreads hands queued jobs to workers it starts on demand. RequestDeadlines
 * keeps a map entry per TLS connection: a handshake start adds it, Answering pauses its clock, the
 * logger restarts it and OpenSSL's free callback removes it, while the watcher thread shuts down
 * overdue sockets. Each class guards its state with one mutex. A RequestDeadlines object must
 * outlive the connections it watches, because their callbacks reach it through a stored raw
 * pointer.
 */
#include "Connections.h"

#include <sys/socket.h>

#include <algorithm>

namespace devservice {

void ConnectionThreads::enqueue(std::function<void()> job) {
    std::lock_guard lock(mutex);
    jobs.push_back(std::move(job));
    // A thread already woken counts as idle until it runs, so the queue length is compared, not
    // just whether some thread is idle. With one idle thread and two quick jobs, 2 > 1 starts a
    // second thread.
    if (jobs.size() > idle && threads.size() < limit)
        threads.emplace_back([this] { Work(); });
    wake.notify_one();
}

void ConnectionThreads::shutdown() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    // Joined without the lock, which the workers need to finish. Nothing may enqueue any more,
    // since that could change the vector under this loop.
    for (std::thread& thread : threads)
        thread.join();
}

void ConnectionThreads::Work() {
    std::unique_lock lock(mutex);
    while (true) {
        ++idle;
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        --idle;
        // The wait ends with an empty queue only when stopping, so queued jobs still run before
        // the threads leave.
        if (jobs.empty())
            return;
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds limit)
    : limit(limit) {}

RequestDeadlines::~RequestDeadlines() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (watcher.joinable())
        watcher.join();
}

int RequestDeadlines::ContextIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// The connection's entry goes as OpenSSL frees the connection, which httplib does before it
// closes the socket: a socket number is never shut down after another connection got it.
int RequestDeadlines::ConnectionIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &OnTlsFree);
    return index;
}

void RequestDeadlines::Watch(httplib::SSLServer& server) {
    SSL_CTX* context = server.ssl_context();
    if (ContextIndex() < 0 || ConnectionIndex() < 0 ||
        SSL_CTX_set_ex_data(context, ContextIndex(), this) != 1)
        throw std::runtime_error("cannot time the server's connections");
    // Set after the context holds this object, because OnTlsEvent looks it up there.
    SSL_CTX_set_info_callback(context, &OnTlsEvent);
    server.set_logger([](const httplib::Request& request, const httplib::Response&) {
        if (RequestDeadlines* deadlines = Of(request.ssl))
            deadlines->Mark(request.ssl, false);
    });
    watcher = std::thread([this] { Run(); });
}

RequestDeadlines* RequestDeadlines::Of(const SSL* ssl) {
    return ssl ? static_cast<RequestDeadlines*>(
                     SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()))
               : nullptr;
}

void RequestDeadlines::OnTlsEvent(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_START))
        return;
    RequestDeadlines* deadlines = Of(ssl);
    if (!deadlines)
        return;
    std::lock_guard lock(deadlines->mutex);
    // A renegotiation starts a handshake too; it does not buy the connection more time.
    const auto [entry, added] = deadlines->connections.try_emplace(
        ssl, Connection{SSL_get_fd(ssl), false, false, std::chrono::steady_clock::now()});
    if (added && SSL_set_ex_data(const_cast<SSL*>(ssl), ConnectionIndex(), deadlines) != 1)
        deadlines->connections.erase(entry); // untimed rather than shut down after its close
}

void RequestDeadlines::OnTlsFree(void* parent, void* owner, CRYPTO_EX_DATA*, int, long, void*) {
    // OpenSSL also calls this for connections that had no owner stored, such as those of other
    // contexts.
    if (!owner)
        return;
    auto* deadlines = static_cast<RequestDeadlines*>(owner);
    std::lock_guard lock(deadlines->mutex);
    deadlines->connections.erase(static_cast<const SSL*>(parent));
}

void RequestDeadlines::Answering(const httplib::Request& request) {
    if (RequestDeadlines* deadlines = Of(request.ssl))
        deadlines->Mark(request.ssl, true);
}

void RequestDeadlines::Mark(const SSL* ssl, bool answering) {
    std::lock_guard lock(mutex);
    const auto found = connections.find(ssl);
    if (found == connections.end())
        return;
    found->second.answering = answering;
    found->second.since = std::chrono::steady_clock::now();
}

// Unlike Run, this also cuts connections whose answer is under way.
void RequestDeadlines::CutAll() {
    std::lock_guard lock(mutex);
    for (auto& [ssl, connection] : connections) {
        if (!connection.cut)
            ::shutdown(connection.socket, SHUT_RDWR);
        connection.cut = true;
    }
}

void RequestDeadlines::Run() {
    using namespace std::chrono;
    // A limit of 2 s gives 500 ms, clamped to 250 ms; a limit of 100 ms gives 25 ms. A connection
    // is thus cut up to about one period after its limit.
    const milliseconds period = std::clamp(limit / 4, milliseconds(10), milliseconds(250));
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, period, [this] { return stopping; })) {
        const auto now = steady_clock::now();
        for (auto& [ssl, connection] : connections) {
            if (connection.answering || connection.cut || now - connection.since <= limit)
                continue;
            ::shutdown(connection.socket, SHUT_RDWR);
            // The entry stays until OpenSSL frees the connection; the flag keeps later rounds from
            // shutting the socket down again.
            connection.cut = true;
        }
    }
}

} // namespace devservice
