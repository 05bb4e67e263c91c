#include "platform/SystemProxy.h"

#include <QUrl>

#include <proxy.h>

#include <mutex>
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

} // namespace

QList<QByteArray> DesktopProxiesFor(const QByteArray& url) {
    pxProxyFactory* current;
    {
        const std::lock_guard lock(factoryMutex);
        if (!factory)
            factory = px_proxy_factory_new();
        current = factory;
    }
    // libproxy serialises the calls on one factory itself.
    char** proxies = current ? px_proxy_factory_get_proxies(current, url.constData()) : nullptr;
    QList<QByteArray> answer;
    for (char** proxy = proxies; proxy && *proxy; ++proxy)
        answer.append(QByteArray(*proxy));
    px_proxy_factory_free_proxies(proxies);
    if (answer.isEmpty())
        answer.append(Direct);
    return answer;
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
