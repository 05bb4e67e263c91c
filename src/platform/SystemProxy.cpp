#include "platform/SystemProxy.h"

#include <QUrl>

#include <proxy.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

const QByteArray Direct = "direct://";

std::mutex factoryMutex;
// Never freed, nor those it replaced in tests: a PAC runner's script engine keeps threads of its
// own, and freeing the factory unloads the engine's code under them.
pxProxyFactory* factory = nullptr;

struct Entry {
    QByteArray scheme;
    QByteArray rest; // what follows "scheme:", as libproxy wrote it
    QUrl url;
};

std::optional<Entry> ParseEntry(const QByteArray& entry) {
    const qsizetype colon = entry.indexOf("://");
    if (colon <= 0)
        return std::nullopt;
    Entry parsed{entry.left(colon).toLower(), entry.mid(colon + 1),
                 QUrl::fromEncoded(entry, QUrl::StrictMode)};
    if (parsed.scheme != "direct" && (!parsed.url.isValid() || parsed.url.host().isEmpty()))
        return std::nullopt;
    return parsed;
}

QList<QByteArray> AskLibproxy(const QByteArray& url) {
    pxProxyFactory* current;
    {
        const std::lock_guard lock(factoryMutex);
        if (!factory)
            factory = px_proxy_factory_new();
        current = factory;
    }
    char** proxies = current ? px_proxy_factory_get_proxies(current, url.constData()) : nullptr;
    QList<QByteArray> answer;
    for (char** proxy = proxies; proxy && *proxy; ++proxy)
        answer.append(QByteArray(*proxy));
    px_proxy_factory_free_proxies(proxies);
    if (answer.isEmpty())
        answer.append(Direct);
    return answer;
}

std::mutex timeoutMutex;
std::optional<std::chrono::milliseconds> testLookupTimeout;

std::chrono::milliseconds LookupTimeout() {
    const std::lock_guard lock(timeoutMutex);
    return testLookupTimeout.value_or(std::chrono::seconds(10));
}

// libproxy is asked on a thread of its own, and a caller waits for the answer only so long:
// libproxy 0.4 fetches a PAC file with no time-out at all, so a PAC server that takes the
// connection and never answers would hold every request, and the window at start, for ever.
// Such a request goes direct, as libproxy itself goes when it cannot fetch the PAC file. While
// the thread is stuck, a few questions wait their turn and the rest go direct at once.
class LookupThread {
public:
    LookupThread() {
        std::thread([this] { Run(); }).detach();
    }

    std::optional<QList<QByteArray>> Ask(const QByteArray& url, std::chrono::milliseconds limit) {
        auto job = std::make_shared<Job>();
        job->url = url;
        std::future<QList<QByteArray>> answer = job->answer.get_future();
        {
            const std::lock_guard lock(mutex);
            if (jobs.size() >= MaxWaiting)
                return std::nullopt;
            jobs.push_back(job);
        }
        jobAdded.notify_one();
        if (answer.wait_for(limit) != std::future_status::ready)
            return std::nullopt;
        return answer.get();
    }

private:
    struct Job {
        QByteArray url;
        std::promise<QList<QByteArray>> answer;
    };
    static constexpr size_t MaxWaiting = 4;

    void Run() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                jobAdded.wait(lock, [this] { return !jobs.empty(); });
                job = jobs.front();
            }
            job->answer.set_value(AskLibproxy(job->url));
            const std::lock_guard lock(mutex);
            jobs.pop_front();
        }
    }

    std::mutex mutex;
    std::condition_variable jobAdded;
    std::deque<std::shared_ptr<Job>> jobs; // the first is the one being asked
};

// Never destroyed: its thread may be held inside libproxy when the program ends.
LookupThread& Lookups() {
    static auto* lookups = new LookupThread;
    return *lookups;
}

} // namespace

QList<QByteArray> DesktopProxiesFor(const QByteArray& url) {
    // The factory loads libproxy's modules. It is made here, on the asking thread, which the
    // program waits for at its end, never on the lookup thread, which it does not: a module
    // still loading there while the program ends takes the process down with it.
    {
        const std::lock_guard lock(factoryMutex);
        if (!factory)
            factory = px_proxy_factory_new();
    }
    std::optional<QList<QByteArray>> answer = Lookups().Ask(url, LookupTimeout());
    return answer ? *answer : QList<QByteArray>{Direct};
}

void SetProxyLookupTimeoutForTests(std::optional<std::chrono::milliseconds> timeout) {
    const std::lock_guard lock(timeoutMutex);
    testLookupTimeout = timeout;
}

void RenewDesktopProxyForTests() {
    const std::lock_guard lock(factoryMutex);
    // Kept where a leak check still finds them.
    static auto* retired = new std::vector<pxProxyFactory*>;
    if (factory)
        retired->push_back(factory);
    factory = nullptr;
}

std::optional<QByteArray> CurlProxyOf(const QByteArray& entry) {
    const std::optional<Entry> parsed = ParseEntry(entry);
    if (!parsed)
        return std::nullopt;
    if (parsed->scheme == "direct")
        return QByteArray();
    if (parsed->scheme == "http" || parsed->scheme == "https")
        return parsed->scheme + ':' + parsed->rest;
    // libproxy's "socks" is a SOCKS proxy of unstated version: GNOME's setting, for one.
    if (parsed->scheme == "socks" || parsed->scheme == "socks5")
        return "socks5h:" + parsed->rest;
    if (parsed->scheme == "socks4" || parsed->scheme == "socks4a")
        return "socks4a:" + parsed->rest;
    return std::nullopt;
}

std::optional<QNetworkProxy> EngineProxyOf(const QByteArray& entry) {
    const std::optional<Entry> parsed = ParseEntry(entry);
    if (!parsed)
        return std::nullopt;
    if (parsed->scheme == "direct")
        return QNetworkProxy(QNetworkProxy::NoProxy);
    QNetworkProxy::ProxyType type;
    if (parsed->scheme == "http")
        type = QNetworkProxy::HttpProxy;
    else if (parsed->scheme == "socks" || parsed->scheme == "socks5")
        type = QNetworkProxy::Socks5Proxy;
    else
        return std::nullopt;
    // curl's default port for a proxy that names none, so that both go the same way.
    return QNetworkProxy(type, parsed->url.host(), quint16(parsed->url.port(1080)),
                         parsed->url.userName(), parsed->url.password());
}

QByteArray CurlProxyFor(const QByteArray& url) {
    for (const QByteArray& entry : DesktopProxiesFor(url)) {
        if (std::optional<QByteArray> proxy = CurlProxyOf(entry))
            return *proxy;
    }
    return QByteArray();
}

QNetworkProxy EngineProxyFor(const QString& url) {
    for (const QByteArray& entry : DesktopProxiesFor(url.toUtf8())) {
        if (std::optional<QNetworkProxy> proxy = EngineProxyOf(entry))
            return *proxy;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

void UseEngineProxyFor(const QString& url) {
    QNetworkProxy::setApplicationProxy(EngineProxyFor(url));
}

} // namespace platform
