#pragma once
// An HTTPS server on 127.0.0.1 for the HTTP client's tests. Routes are set before it
// starts; their handlers run on the server's own threads.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace brelo {

class TlsTestServer {
public:
    TlsTestServer(const std::string& certificate, const std::string& key,
                  const std::function<void(httplib::Server&)>& routes);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // "https://127.0.0.1:PORT" followed by path.
    std::string url(std::string_view path) const;
    // Connections that resumed an earlier TLS session instead of a full handshake.
    long resumedSessions() const { return SSL_CTX_sess_hits(m_server.ssl_context()); }

private:
    httplib::SSLServer m_server;
    int m_port = -1;
    std::thread m_thread;
};

// Holds handlers back until the test lets them go (or a generous limit passes, so that a
// failing test cannot hang).
class Gate {
public:
    void open();
    void wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Lets handlers go only once `count` of them are inside at the same time.
class Meeting {
public:
    explicit Meeting(int count) : m_count(count) {}
    // True when all met within the limit.
    bool arriveAndWait(std::chrono::seconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count;
    int m_arrived = 0;
};

} // namespace brelo
