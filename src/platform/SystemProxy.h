#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QString>

#include <chrono>
#include <optional>

namespace platform {

// libproxy's answer for url from the desktop's proxy settings, best first ("direct://",
// "http://host:port", "socks://..."): the GNOME or KDE settings of the session, the environment
// (https_proxy, no_proxy) where the desktop names none, and a PAC file or WPAD where the settings
// ask for one; "direct://" alone where they name no proxy or cannot be read. The settings are
// read through one libproxy factory, made at the first call and followed from then on. Safe
// from any thread. An answer that takes longer than the lookup time-out (10 s) is "direct://":
// libproxy fetches a PAC file with no time-out of its own.
QList<QByteArray> DesktopProxiesFor(const QByteArray& url);

// Tests shorten the lookup time-out; std::nullopt restores the real one.
void SetProxyLookupTimeoutForTests(std::optional<std::chrono::milliseconds> timeout);

// Tests: the next call makes a factory anew, for the environment of that moment.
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
