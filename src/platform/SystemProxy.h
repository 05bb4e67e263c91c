#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QString>

#include <memory>
#include <optional>

using pxProxyFactory = struct pxProxyFactory_;

namespace platform {

// The desktop's proxy settings as libproxy reads them: the GNOME or KDE settings of the
// session, the environment (https_proxy, no_proxy) where the desktop names none, and a PAC file
// or WPAD where the settings ask for one.
class SystemProxy {
public:
    // Reads the settings that the environment of this moment points to.
    SystemProxy();
    ~SystemProxy();
    SystemProxy(const SystemProxy&) = delete;
    SystemProxy& operator=(const SystemProxy&) = delete;

    // libproxy's answer for url, best first ("direct://", "http://host:port", "socks://..."):
    // "direct://" alone where the settings name no proxy for it or cannot be read. Safe from
    // any thread.
    QList<QByteArray> ProxiesFor(const QByteArray& url) const;

private:
    pxProxyFactory* factory;
};

// The program's one, made at its first use and kept, so that the desktop's settings are read
// once and followed from then on.
std::shared_ptr<const SystemProxy> DesktopProxy();

// Tests: the next DesktopProxy() is made anew from the environment of that moment. Only while
// no request is in flight.
void RenewDesktopProxyForTests();

// One entry of libproxy's answer as curl's proxy option takes it: "" for a direct connection;
// nothing for an entry curl cannot use. SOCKS proxies resolve the service's name themselves,
// as they do for the browser engine, since a network behind a proxy often cannot.
std::optional<QByteArray> CurlProxyOf(const QByteArray& entry);

// The same for the browser engine, which takes HTTP and SOCKS 5 proxies only (a direct
// connection is QNetworkProxy::NoProxy). The user and password ride along: the engine answers a
// proxy that asks for credentials with the application proxy's.
std::optional<QNetworkProxy> EngineProxyOf(const QByteArray& entry);

// The proxy for a request to url, as curl's proxy option takes it ("" for direct): the first
// entry of the desktop's answer that curl can use.
QByteArray CurlProxyFor(const QByteArray& url);

// The proxy the browser engine uses for pages of url, from the same answer: the first entry
// it can use, else a direct connection.
QNetworkProxy EngineProxyFor(const QString& url);

// Gives the browser engine the proxy for pages of url. Before the engine loads its first page,
// so that it never reads proxy settings of its own.
void UseEngineProxyFor(const QString& url);

} // namespace platform
