#pragma once
// The service's HTTPS server: cpp-httplib's routing and request handling over TLS
// connections of its own, kept alive as a production web server keeps them. Between
// requests a connection's thread sleeps in one poll until the next request, the idle
// limit or stop() (cpp-httplib's own wait looks at the socket every 10 ms, and stop()
// would wait for every idle connection to time out).
#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace brelo::service {

class TlsServer final : public httplib::Server {
public:
    struct Limits {
        std::chrono::seconds idle{75};            // between requests on a kept-alive connection
        std::size_t requestsPerConnection = 1000; // then the connection closes after its reply
        std::chrono::milliseconds transfer{5000}; // the handshake in all; each read and write
    };

    // Takes its own references to the certificate and the key; is_valid() tells whether
    // the TLS context could be made from them.
    TlsServer(X509* certificate, EVP_PKEY* key, Limits limits);
    ~TlsServer() override;
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool is_valid() const override;
    // Also ends the idle waits of kept-alive connections at once (it hides, not overrides,
    // httplib::Server::stop, so call it on a TlsServer).
    void stop();

private:
    struct ContextDeleter {
        void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
    };

    bool process_and_close_socket(socket_t sock) override;
    // True once the connection's next request begins; false at the idle limit, on stop()
    // or when the connection fails.
    bool nextRequestArrives(int sock, SSL* ssl, int idleMs) const;

    const Limits m_limits;
    std::unique_ptr<SSL_CTX, ContextDeleter> m_context;
    int m_stop = -1; // an eventfd, readable once stopping
};

} // namespace brelo::service
