#include "tools/family-service/TlsServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace brelo::service {

namespace {

using Clock = std::chrono::steady_clock;

struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using Ssl = std::unique_ptr<SSL, SslDeleter>;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

// True once `events` (or an error or hang-up) shows on fd within the time given.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd watched{fd, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Waits for whatever the last TLS call asked for; false on a timeout or another error.
bool waitForTls(SSL* ssl, int result, int fd, int timeoutMs)
{
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return waitFor(fd, POLLIN, timeoutMs);
    case SSL_ERROR_WANT_WRITE:
        return waitFor(fd, POLLOUT, timeoutMs);
    default:
        return false;
    }
}

void socketAddress(int fd, bool remote, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((remote ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0) {
        return;
    }
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(raw, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// One TLS connection on a non-blocking socket; each read and write waits at most the
// transfer limit for the peer.
class TlsStream final : public httplib::Stream {
public:
    TlsStream(int fd, SSL* ssl, int timeoutMs) : m_fd(fd), m_ssl(ssl), m_timeoutMs(timeoutMs) {}

    bool is_readable() const override { return SSL_has_pending(m_ssl) == 1 || waitFor(m_fd, POLLIN, m_timeoutMs); }
    bool is_writable() const override { return waitFor(m_fd, POLLOUT, m_timeoutMs); }

    ssize_t read(char* data, size_t size) override
    {
        const int length = static_cast<int>(std::min<size_t>(size, INT_MAX));
        for (;;) {
            const int result = SSL_read(m_ssl, data, length);
            if (result > 0) {
                return result;
            }
            if (SSL_get_error(m_ssl, result) == SSL_ERROR_ZERO_RETURN) {
                return 0;
            }
            if (!waitForTls(m_ssl, result, m_fd, m_timeoutMs)) {
                return -1;
            }
        }
    }

    ssize_t write(const char* data, size_t size) override
    {
        const int length = static_cast<int>(std::min<size_t>(size, INT_MAX));
        for (;;) {
            const int result = SSL_write(m_ssl, data, length);
            if (result > 0) {
                return result;
            }
            if (!waitForTls(m_ssl, result, m_fd, m_timeoutMs)) {
                return -1;
            }
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { socketAddress(m_fd, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { socketAddress(m_fd, false, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    int m_fd;
    SSL* m_ssl;
    int m_timeoutMs;
};

} // namespace

TlsServer::TlsServer(X509* certificate, EVP_PKEY* key, Limits limits)
    : m_limits(limits), m_context(SSL_CTX_new(TLS_server_method())), m_stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!m_context || m_stop < 0) {
        m_context.reset();
        return;
    }
    SSL_CTX* context = m_context.get();
    // Session tickets stay on (OpenSSL's default), so a device that reconnects resumes
    // its TLS session instead of a full handshake.
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(context, certificate) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        m_context.reset();
    }
}

TlsServer::~TlsServer()
{
    if (m_stop >= 0) {
        ::close(m_stop);
    }
}

bool TlsServer::is_valid() const
{
    return m_context != nullptr;
}

void TlsServer::stop()
{
    const std::uint64_t one = 1;
    (void)!::write(m_stop, &one, sizeof one);
    httplib::Server::stop();
}

bool TlsServer::process_and_close_socket(socket_t sock)
{
    const int transferMs = static_cast<int>(m_limits.transfer.count());
    const int idleMs = static_cast<int>(std::chrono::milliseconds(m_limits.idle).count());
    bool served = false;
    const Ssl ssl(SSL_new(m_context.get()));
    const int flags = ::fcntl(sock, F_GETFL);
    if (ssl && flags >= 0 && ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0 && SSL_set_fd(ssl.get(), sock) == 1) {
        const auto handshakeEnd = Clock::now() + m_limits.transfer;
        int accepted = 0;
        while ((accepted = SSL_accept(ssl.get())) != 1 &&
               waitForTls(ssl.get(), accepted, sock, remainingMs(handshakeEnd))) {
        }
        TlsStream stream(sock, ssl.get(), transferMs);
        for (std::size_t left = m_limits.requestsPerConnection; accepted == 1 && left > 0; --left) {
            if (!nextRequestArrives(sock, ssl.get(), idleMs)) {
                break;
            }
            bool closed = false;
            served = process_request(stream, left == 1, closed, [](httplib::Request&) {});
            if (!served || closed) {
                break;
            }
        }
        if (served) {
            SSL_shutdown(ssl.get()); // the close_notify, sent without waiting for the peer's
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

bool TlsServer::nextRequestArrives(int sock, SSL* ssl, int idleMs) const
{
    if (SSL_has_pending(ssl) == 1) {
        return true;
    }
    pollfd watched[2] = {{sock, POLLIN, 0}, {m_stop, POLLIN, 0}};
    int ready = 0;
    do {
        ready = ::poll(watched, 2, idleMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && watched[1].revents == 0 && watched[0].revents != 0;
}

} // namespace brelo::service
