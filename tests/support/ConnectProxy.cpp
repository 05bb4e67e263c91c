/*
 * Accepts loopback connections on one thread and serves each on its own: read the request head,
 * record the target, check the credentials, connect onwards, answer, then copy bytes until either
 * side ends. The mutex guards what the test's thread and these threads share. Stopping shuts the
 * sockets down, which wakes the blocking calls so that the threads can be joined.
 */
#include "ConnectProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

bool SendAll(int socket, const char* data, size_t size) {
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into a failed call; a SIGPIPE would end the test process.
        const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// The request head up to its empty line; empty if the client went or sent too much.
std::string ReadHead(int socket) {
    std::string head;
    char byte;
    // One byte at a time: nothing after the head may be taken from the tunnel's bytes.
    while (head.size() < 16384 && recv(socket, &byte, 1, 0) == 1) {
        head += byte;
        if (head.ends_with("\r\n\r\n"))
            return head;
    }
    // A partial head is dropped, so Serve sees an empty request line and answers 405.
    return {};
}

// The name must be given in lower case, since only the header's own key is lowered. The first
// match wins, and an absent header gives an empty string.
std::string HeaderValue(const std::string& head, const std::string& name) {
    // start stays on the line break before the next line, so the search begins after the request
    // line. At the head's final break start + 2 equals the size, which ends the loop.
    size_t start = head.find("\r\n");
    while (start != std::string::npos && start + 2 < head.size()) {
        const size_t end = head.find("\r\n", start + 2);
        const std::string line = head.substr(start + 2, end - start - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string key = line.substr(0, colon);
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (key == name)
                return line.substr(line.find_first_not_of(' ', colon + 1));
        }
        start = end;
    }
    return {};
}

void Relay(int a, int b) {
    pollfd fds[] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[16384];
    while (poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            // Hang-ups and errors count as well: recv then reports the end, where skipping them
            // would make poll return at once forever.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = recv(fds[i].fd, buffer, sizeof buffer, 0);
            // The end of one side ends the tunnel in both directions; 1 - i is the other socket.
            if (got <= 0 || !SendAll(fds[1 - i].fd, buffer, size_t(got)))
                return;
        }
    }
}

} // namespace

ConnectProxy::ConnectProxy(std::map<std::string, std::string> hosts)
    : hosts(std::move(hosts)) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("test proxy cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    acceptor = std::thread([this] { Accept(); });
}

ConnectProxy::~ConnectProxy() {
    {
        // The flag and the shutdowns share one lock, which is released before the joins because
        // the connection threads need it to finish.
        const std::lock_guard lock(mutex);
        stopping = true;
        for (int socket : open)
            shutdown(socket, SHUT_RDWR);
    }
    shutdown(listener, SHUT_RDWR);
    // The acceptor goes first, as it is the one that adds to connections.
    acceptor.join();
    close(listener);
    for (std::thread& connection : connections)
        connection.join();
}

void ConnectProxy::RequireAuthorization(const std::string& authorization) {
    const std::lock_guard lock(mutex);
    // The header is compared whole, scheme included; an empty string lifts the demand.
    requiredAuthorization = authorization;
}

std::vector<ConnectProxy::Tunnel> ConnectProxy::Tunnels() const {
    const std::lock_guard lock(mutex);
    return tunnels;
}

void ConnectProxy::Accept() {
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            return;
        // Checking the flag and registering the socket under one lock means that the destructor
        // either finds the socket in open or is noticed here.
        const std::lock_guard lock(mutex);
        if (stopping) {
            close(client);
            return;
        }
        open.insert(client);
        connections.emplace_back([this, client] { Serve(client); });
    }
}

int ConnectProxy::OpenTunnel(const std::string& target) const {
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos)
        return -1;
    const std::string host = target.substr(0, colon);
    const auto known = hosts.find(host);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::stoi(target.substr(colon + 1))));
    // A name missing from the table is tried as an IPv4 address; if it is none, the client gets a
    // 502.
    if (inet_pton(AF_INET, (known != hosts.end() ? known->second : host).c_str(),
                  &address.sin_addr) != 1)
        return -1;
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    if (server >= 0 &&
        connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(server);
        return -1;
    }
    return server;
}

void ConnectProxy::Serve(int client) {
    const std::string head = ReadHead(client);
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    int server = -1;
    bool authorized = true;
    if (line.starts_with("CONNECT ")) {
        // The target lies between the two spaces: in "CONNECT a.test:443 HTTP/1.1" the second is
        // at 18, so 10 characters are taken from 8.
        const std::string target = line.substr(8, line.find(' ', 8) - 8);
        const std::string authorization = HeaderValue(head, "proxy-authorization");
        {
            const std::lock_guard lock(mutex);
            // Recorded before the answer goes out, so a client that has its answer can count on
            // finding the entry in Tunnels().
            tunnels.push_back({target, authorization});
            authorized = requiredAuthorization.empty() || authorization == requiredAuthorization;
        }
        if (authorized)
            server = OpenTunnel(target);
    }
    const bool opened = server >= 0;
    if (opened) {
        const std::lock_guard lock(mutex);
        // The destructor may have gone through open while this socket was still connecting;
        // shutting it here makes Relay end instead of waiting.
        if (stopping)
            shutdown(server, SHUT_RDWR);
        open.insert(server);
    }
    std::string answer = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (!line.starts_with("CONNECT "))
        answer = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
    else if (!authorized)
        answer = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                 "Proxy-Authenticate: Basic realm=\"test\"\r\n"
                 "Content-Length: 0\r\nConnection: close\r\n\r\n";
    else if (!opened)
        answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    if (SendAll(client, answer.data(), answer.size()) && opened)
        Relay(client, server);
    // Erasing and closing under the lock keeps the destructor from shutting down a descriptor
    // number already reused.
    const std::lock_guard lock(mutex);
    for (int socket : {client, server}) {
        if (socket >= 0) {
            open.erase(socket);
            close(socket);
        }
    }
}
