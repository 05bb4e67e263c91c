#include "ConnectProxy.h"
#include "DesktopProxySettings.h"
#include "RecordingServer.h"
#include "ScopedEnvironment.h"

#include "platform/SystemProxy.h"
#include "service/Endpoints.h"
#include "service/ServiceClient.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The service as the console reaches it behind the proxy: by a name only the proxy resolves.
std::string ProxiedTarget(const RecordingServer& server) {
    return std::string(TestPki::ProxiedHost) + ':' + std::to_string(server.Port());
}

QByteArray ProxiedBase(const RecordingServer& server) {
    return "https://" + QByteArray::fromStdString(ProxiedTarget(server));
}

// The proxy resolves the service's name to the test server's address.
const std::map<std::string, std::string> ServiceByName{{TestPki::ProxiedHost, "127.0.0.1"}};

ConnectProxy ProxyToTheService() {
    return ConnectProxy(ServiceByName);
}

TEST(ProxyEntries, EachEntryOfLibproxysAnswerBecomesWhatCurlAndTheEngineTake) {
    const struct {
        QByteArray entry;
        std::optional<QByteArray> curl;
        std::optional<QNetworkProxy> engine;
    } rows[] = {
        {"direct://", "", QNetworkProxy(QNetworkProxy::NoProxy)},
        {"http://proxy.lan:3128", "http://proxy.lan:3128",
         QNetworkProxy(QNetworkProxy::HttpProxy, u"proxy.lan"_s, 3128)},
        {"http://op%40x:p%3Aw@proxy.lan:8080", "http://op%40x:p%3Aw@proxy.lan:8080",
         QNetworkProxy(QNetworkProxy::HttpProxy, u"proxy.lan"_s, 8080, u"op@x"_s, u"p:w"_s)},
        // Without a port both take curl's default for proxies.
        {"http://proxy.lan", "http://proxy.lan",
         QNetworkProxy(QNetworkProxy::HttpProxy, u"proxy.lan"_s, 1080)},
        {"http://[fd00::1]:3128", "http://[fd00::1]:3128",
         QNetworkProxy(QNetworkProxy::HttpProxy, u"fd00::1"_s, 3128)},
        // The engine has no HTTPS or SOCKS 4 proxy: those entries are for curl alone.
        {"https://proxy.lan:443", "https://proxy.lan:443", std::nullopt},
        // SOCKS proxies resolve the service's name themselves.
        {"socks://proxy.lan:1080", "socks5h://proxy.lan:1080",
         QNetworkProxy(QNetworkProxy::Socks5Proxy, u"proxy.lan"_s, 1080)},
        {"socks5://proxy.lan:1081", "socks5h://proxy.lan:1081",
         QNetworkProxy(QNetworkProxy::Socks5Proxy, u"proxy.lan"_s, 1081)},
        {"socks4://proxy.lan:1082", "socks4a://proxy.lan:1082", std::nullopt},
        {"socks4a://proxy.lan:1083", "socks4a://proxy.lan:1083", std::nullopt},
        {"HTTP://proxy.lan:3128", "http://proxy.lan:3128",
         QNetworkProxy(QNetworkProxy::HttpProxy, u"proxy.lan"_s, 3128)},
        // What neither can use is passed over, so the next entry of the answer counts.
        {"ftp://proxy.lan:21", std::nullopt, std::nullopt},
        {"wpad://", std::nullopt, std::nullopt},
        {"pac+http://wpad/wpad.dat", std::nullopt, std::nullopt},
        {"http://", std::nullopt, std::nullopt},
        {"proxy.lan:3128", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry.toStdString());
        EXPECT_EQ(platform::CurlProxyOf(row.entry), row.curl);
        const std::optional<QNetworkProxy> engine = platform::EngineProxyOf(row.entry);
        ASSERT_EQ(engine.has_value(), row.engine.has_value());
        if (engine) {
            EXPECT_EQ(engine->type(), row.engine->type());
            EXPECT_EQ(engine->hostName(), row.engine->hostName());
            EXPECT_EQ(engine->port(), row.engine->port());
            EXPECT_EQ(engine->user(), row.engine->user());
            EXPECT_EQ(engine->password(), row.engine->password());
        }
    }
}

// The desktop names the proxy by hand or by a PAC file, or only the environment does: either
// way the requests, posts and pictures alike, reach the service through a tunnel to its name.
TEST(ProxySettings, RequestsGoThroughTheProxyTheDesktopOrTheEnvironmentNames) {
    enum class Source { Manual, PacFile, Environment };
    for (const Source source : {Source::Manual, Source::PacFile, Source::Environment}) {
        SCOPED_TRACE(source == Source::Manual    ? "GNOME's proxy set by hand"
                     : source == Source::PacFile ? "GNOME's PAC file"
                                                 : "https_proxy without a desktop");
        RecordingServer server;
        server.SetReplyFor("/img/a.jpg", {200, "image/jpeg", "jpeg", {}, {}});
        const ConnectProxy proxy = ProxyToTheService();
        QTemporaryDir pacFolder;
        QByteArray keyfile;
        if (source == Source::Manual)
            keyfile = GnomeProxySettings::ManualHttpsProxy(proxy.Port());
        else if (source == Source::PacFile)
            keyfile =
                GnomeProxySettings::PacFileProxy(pacFolder, TestPki::ProxiedHost, proxy.Port());
        GnomeProxySettings settings(keyfile);
        if (source == Source::Environment) {
            settings.LeaveDesktop();
            settings.SetEnvironment("https_proxy",
                                    "http://127.0.0.1:" + QByteArray::number(proxy.Port()));
        } else {
            // The environment's exemptions are for the environment's proxy: the desktop's
            // settings have their own list.
            settings.SetEnvironment("no_proxy", TestPki::ProxiedHost);
        }
        ScopedEnvironment base;
        base.Set("ULMORA_SERVICE_BASE", ProxiedBase(server));

        ServiceClient client;
        EXPECT_NO_THROW(PostUpdate(client, u"0"_s, u"[]"_s));
        EXPECT_EQ(GetServicePicture(client, u"a.jpg"_s), "jpeg");

        ASSERT_FALSE(proxy.Tunnels().empty());
        for (const ConnectProxy::Tunnel& tunnel : proxy.Tunnels())
            EXPECT_EQ(tunnel.target, ProxiedTarget(server));
        ASSERT_EQ(server.Requests().size(), 2u);
        EXPECT_EQ(server.Requests()[0].path, "/sitesusers/updateop.php");
        EXPECT_EQ(server.Requests()[1].path, "/img/a.jpg");
    }
}

// Where the desktop's settings say "no proxy" for the service, requests go straight to it,
// even with https_proxy naming a proxy: the desktop's settings decide, not curl's own reading
// of the environment.
TEST(ProxySettings, RequestsGoDirectWhereTheDesktopNamesNoProxyForTheService) {
    const struct {
        const char* label;
        QByteArray (*keyfile)(int proxyPort);
    } rows[] = {
        {"no proxy at all", [](int) -> QByteArray { return "[system/proxy]\nmode='none'\n"; }},
        // GNOME's own list of hosts without a proxy holds 127.0.0.0/8.
        {"the service's address among the hosts without a proxy",
         [](int port) { return GnomeProxySettings::ManualHttpsProxy(port); }},
        {"the service's address named in the hosts without a proxy",
         [](int port) {
             return GnomeProxySettings::ManualHttpsProxy(
                 port, "ignore-hosts=['localhost', '127.0.0.1']\n");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        RecordingServer server; // on 127.0.0.1, as ULMORA_SERVICE_BASE now says
        const ConnectProxy proxy = ProxyToTheService();
        const QByteArray keyfile = row.keyfile(proxy.Port());
        GnomeProxySettings settings(keyfile);
        settings.SetEnvironment("https_proxy",
                                "http://127.0.0.1:" + QByteArray::number(proxy.Port()));

        ServiceClient client;
        EXPECT_NO_THROW(PostUpdate(client, u"0"_s, u"[]"_s));
        EXPECT_EQ(server.Requests().size(), 1u);
        EXPECT_TRUE(proxy.Tunnels().empty());
    }
}

// A TCP server that takes connections and never answers them.
class SilentServer {
public:
    SilentServer() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener, 8) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(listener); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return port; }

private:
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
};

// libproxy fetches a PAC file with no time-out of its own. A PAC server that takes the
// connection and never answers holds no request for ever: past the lookup time-out the request
// goes direct, as it does when the PAC file cannot be had, and so does the next one while
// libproxy still waits.
TEST(ProxySettings, APacServerThatNeverAnswersHoldsNoRequest) {
    std::optional<SilentServer> pacServer;
    pacServer.emplace();
    RecordingServer server; // on 127.0.0.1, which the settings below do not exempt
    GnomeProxySettings settings("[system/proxy]\nmode='auto'\nignore-hosts=@as []\n"
                                "autoconfig-url='http://127.0.0.1:" +
                                QByteArray::number(pacServer->Port()) + "/proxy.pac'\n");
    platform::SetProxyLookupTimeoutForTests(std::chrono::milliseconds(300));

    ServiceClient client;
    EXPECT_NO_THROW(PostUpdate(client, u"0"_s, u"[]"_s));
    EXPECT_NO_THROW(PostUpdate(client, u"0"_s, u"[]"_s));
    EXPECT_EQ(server.Requests().size(), 2u);

    // The PAC server goes, libproxy gets its answer, and the questions still queued are
    // answered before the next test changes the environment.
    pacServer.reset();
    platform::SetProxyLookupTimeoutForTests(std::nullopt);
    platform::DesktopProxiesFor("https://127.0.0.1/");
}

// The proxy sees the tunnel, never the exchange: the service's certificate is checked through
// it as without it, and one issued for another host fails the request.
TEST(ProxySettings, ACertificateForAnotherHostFailsThroughTheProxyToo) {
    RecordingServer server(TestPki::Certificate::WrongHost);
    const ConnectProxy proxy = ProxyToTheService();
    GnomeProxySettings settings(GnomeProxySettings::ManualHttpsProxy(proxy.Port()));
    ScopedEnvironment base;
    base.Set("ULMORA_SERVICE_BASE", ProxiedBase(server));

    ServiceClient client;
    EXPECT_THROW(PostSignInWithCookie(client, u"0"_s), ServiceFailure);
    EXPECT_THROW(GetServicePicture(client, u"a.jpg"_s), ServiceFailure);
    ASSERT_FALSE(proxy.Tunnels().empty());
    EXPECT_EQ(proxy.Tunnels().front().target, ProxiedTarget(server));
    EXPECT_TRUE(server.Requests().empty());
}

// The desktop's proxy user and password go to the proxy, and into no failure's text.
TEST(ProxySettings, TheProxyGetsTheDesktopsCredentialsAndNoFailureShowsThem) {
    RecordingServer server;
    std::optional<ConnectProxy> proxy;
    proxy.emplace(ServiceByName);
    const int port = proxy->Port();
    GnomeProxySettings settings(GnomeProxySettings::ManualHttpsProxy(
        port, {},
        "[system/proxy/http]\nuse-authentication=true\nauthentication-user='operator'\n"
        "authentication-password='s3cret:pass@word'\n"));
    ScopedEnvironment base;
    base.Set("ULMORA_SERVICE_BASE", ProxiedBase(server));

    ServiceClient client;
    EXPECT_NO_THROW(PostUpdate(client, u"0"_s, u"[]"_s));
    ASSERT_EQ(proxy->Tunnels().size(), 1u);
    EXPECT_EQ(proxy->Tunnels().front().authorization,
              "Basic " + QByteArray("operator:s3cret:pass@word").toBase64().toStdString());

    proxy.reset(); // the proxy goes away
    ServiceClient next;
    try {
        PostUpdate(next, u"0"_s, u"[]"_s);
        ADD_FAILURE() << "a request through a proxy that is gone succeeded";
    } catch (const ServiceFailure& failure) {
        EXPECT_EQ(std::string(failure.what()).find("s3cret"), std::string::npos) << failure.what();
        EXPECT_EQ(std::string(failure.what()).find("operator"), std::string::npos)
            << failure.what();
    }
}

} // namespace
