#include "KeptAliveServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>

namespace brelo {

namespace {

// The length of the first whole request in `buffer`, 0 while it is incomplete.
std::size_t requestLength(const std::string& buffer)
{
    const std::size_t headersEnd = buffer.find("\r\n\r\n");
    if (headersEnd == std::string::npos) {
        return 0;
    }
    std::size_t bodyLength = 0;
    const std::string headers = buffer.substr(0, headersEnd);
    for (const std::string_view name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
        if (const std::size_t at = headers.find(name); at != std::string::npos) {
            bodyLength = std::stoul(headers.substr(at + name.size()));
        }
    }
    const std::size_t total = headersEnd + 4 + bodyLength;
    return buffer.size() >= total ? total : 0;
}

} // namespace

KeptAliveServer::KeptAliveServer(std::string reply, Behaviour behaviour)
    : m_reply(std::move(reply)), m_behaviour(behaviour)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_stop, O_CLOEXEC) != 0) {
        throw std::runtime_error("kept-alive server: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

KeptAliveServer::~KeptAliveServer()
{
    const char stop = 's';
    (void)!::write(m_stop[1], &stop, 1);
    m_thread.join();
    ::close(m_stop[0]);
    ::close(m_stop[1]);
    ::close(m_listener);
}

std::string KeptAliveServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void KeptAliveServer::endIdleConnections()
{
    std::unique_lock lock(m_mutex);
    const int asked = ++m_endsAsked;
    const char end = 'e';
    if (::write(m_stop[1], &end, 1) != 1) {
        throw std::runtime_error("kept-alive server: cannot ask the server to end its connections");
    }
    m_ended.wait(lock, [&] { return m_endsDone >= asked; });
}

std::vector<KeptAliveServer::Arrival> KeptAliveServer::arrivals()
{
    std::lock_guard lock(m_mutex);
    return m_arrivals;
}

void KeptAliveServer::run()
{
    std::vector<Connection> connections;
    int accepted = 0;
    for (;;) {
        std::vector<pollfd> watched{{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const Connection& connection : connections) {
            watched.push_back({connection.fd, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            break;
        }
        if (watched[0].revents != 0) {
            char command = 's';
            if (::read(m_stop[0], &command, 1) != 1 || command != 'e') {
                break;
            }
            static constexpr std::string_view timeout =
                "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
            for (const Connection& connection : connections) {
                (void)!::write(connection.fd, timeout.data(), timeout.size());
                ::close(connection.fd);
            }
            connections.clear();
            {
                std::lock_guard lock(m_mutex);
                ++m_endsDone;
            }
            m_ended.notify_all();
            continue;
        }
        // A connection accepted now is read on the next turn.
        const std::size_t polled = connections.size();
        if (watched[1].revents & POLLIN) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                connections.push_back({fd, accepted++, {}});
            }
        }
        for (std::size_t i = polled; i-- > 0;) {
            if (watched[i + 2].revents == 0) {
                continue;
            }
            if (!serve(connections[i])) {
                ::close(connections[i].fd);
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    for (const Connection& connection : connections) {
        ::close(connection.fd);
    }
}

bool KeptAliveServer::serve(Connection& connection)
{
    char data[4096];
    const ssize_t got = ::read(connection.fd, data, sizeof data);
    if (got <= 0) {
        return false;
    }
    connection.buffer.append(data, static_cast<std::size_t>(got));
    while (const std::size_t length = requestLength(connection.buffer)) {
        connection.buffer.erase(0, length);
        const bool answer = m_behaviour == Behaviour::answersEvery || connection.requests == 0;
        ++connection.requests;
        {
            std::lock_guard lock(m_mutex);
            m_arrivals.push_back({connection.number, answer});
        }
        if (!answer) {
            return false;
        }
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(m_reply.size()) +
            "\r\n\r\n" + m_reply;
        if (::write(connection.fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
            return false;
        }
    }
    return true;
}

} // namespace brelo
