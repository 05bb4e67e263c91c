#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// An HTTP proxy on 127.0.0.1 that opens CONNECT tunnels only: it records each tunnel's target
// and the credentials it was given, and relays the bytes both ways untouched, so the TLS session
// inside runs between the client and the server. Host names resolve through the table given
// (a name that only the proxy knows, as in a network behind one); an address is taken as it is.
class ConnectProxy {
public:
    struct Tunnel {
        std::string target;        // "host:port" as the client asked
        std::string authorization; // its Proxy-Authorization header, empty if none
    };

    explicit ConnectProxy(std::map<std::string, std::string> hosts = {});
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int Port() const { return port; }
    // From now on a tunnel opens only for a request with this Proxy-Authorization header; the
    // others are answered 407 with a Basic challenge (and still recorded).
    void RequireAuthorization(const std::string& authorization);
    std::vector<Tunnel> Tunnels() const;

private:
    void Accept();
    void Serve(int client);
    int OpenTunnel(const std::string& target) const;

    const std::map<std::string, std::string> hosts;
    int listener = -1;
    int port = 0;
    std::thread acceptor;
    mutable std::mutex mutex;
    bool stopping = false;
    std::string requiredAuthorization;
    std::set<int> open; // every socket a connection thread holds, to end them on stop
    std::vector<std::thread> connections;
    std::vector<Tunnel> tunnels;
};
