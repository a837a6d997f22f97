// The service's connections: kept alive for many requests and many at once, each held
// no longer than its limits allow, and none keeping the server from stopping.
#include "tests/tools/ServiceHarness.h"
#include "tools/family-service/Certificates.h"
#include "tools/family-service/ConnectionPool.h"
#include "tools/family-service/TlsServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace brelo::test {
namespace {

using namespace std::chrono_literals;
using service::ConnectionPool;
using service::TlsServer;

constexpr auto waitLimit = 20s;

// A TlsServer on a free loopback port, answering POST /echo, run by a thread of its own.
class Served {
public:
    Served(TlsServer::Limits limits, ConnectionPool::Limits pool)
        : m_identity(service::loadOrCreateIdentity(m_folder.path())),
          m_server(m_identity.certificate.get(), m_identity.key.get(), limits)
    {
        m_server.new_task_queue = [pool] { return new ConnectionPool(pool); };
        m_server.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(m_mutex);
                ++m_requestsByPort[request.remote_port];
            }
            response.set_content("{}", "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_listening = std::async(std::launch::async, [this] { return m_server.listen_after_bind(); });
        const auto until = std::chrono::steady_clock::now() + waitLimit;
        while (!m_server.is_running() && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    }
    ~Served()
    {
        if (m_listening.valid()) {
            m_server.stop();
            m_listening.wait();
        }
    }
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;

    std::unique_ptr<httplib::SSLClient> client() const
    {
        auto made = std::make_unique<httplib::SSLClient>("127.0.0.1", m_port);
        made->set_ca_cert_path((m_folder.path() / "ca.pem").c_str());
        made->enable_server_certificate_verification(true);
        made->set_keep_alive(true);
        made->set_connection_timeout(10s);
        made->set_read_timeout(10s);
        return made;
    }
    int port() const { return m_port; }
    std::map<int, int> requestsByPort()
    {
        std::lock_guard lock(m_mutex);
        return m_requestsByPort;
    }
    // Stops the server; true when its listening loop, connection threads included, ended in time.
    bool stop()
    {
        m_server.stop();
        const bool ended = m_listening.wait_for(waitLimit) == std::future_status::ready;
        if (ended) {
            m_listening.get();
        }
        return ended;
    }

private:
    TemporaryFolder m_folder;
    service::ServerIdentity m_identity;
    TlsServer m_server;
    int m_port = -1;
    std::future<bool> m_listening;
    std::mutex m_mutex;
    std::map<int, int> m_requestsByPort;
};

TEST(Connections, ManyStayOpenAtOnceEachForManyRequestsAndNoneDelaysTheStop)
{
    // Far more connections than the threads the pool starts with, and an idle limit far
    // beyond the clients' patience: each connection must get a thread of its own.
    Served served(TlsServer::Limits{.idle = 60s}, ConnectionPool::Limits{.kept = 2, .most = 64});
    constexpr int connections = 24;
    constexpr int rounds = 3;
    std::vector<std::unique_ptr<httplib::SSLClient>> clients;
    for (int i = 0; i < connections; ++i) {
        clients.push_back(served.client());
    }
    for (int round = 0; round < rounds; ++round) {
        for (auto& client : clients) {
            const auto reply = client->Post("/echo", "{}", "application/json");
            ASSERT_TRUE(reply) << httplib::to_string(reply.error());
            EXPECT_EQ(reply->status, 200);
        }
    }
    const auto byPort = served.requestsByPort();
    EXPECT_EQ(byPort.size(), static_cast<std::size_t>(connections)) << "one connection a client";
    for (const auto& [port, requests] : byPort) {
        EXPECT_EQ(requests, rounds) << "port " << port;
    }
    // All of them idle now, far from their limit.
    EXPECT_TRUE(served.stop());
}

TEST(Connections, OneThatSendsNothingIsClosedAtTheHandshakesLimit)
{
    Served served(TlsServer::Limits{.idle = 60s, .transfer = 500ms}, ConnectionPool::Limits{.kept = 1, .most = 4});
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(served.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    pollfd watched{socket, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(waitLimit).count()));
    char byte = 0;
    EXPECT_EQ(ready, 1) << "still open";
    EXPECT_EQ(::recv(socket, &byte, 1, 0), 0) << "closed without a word";
    ::close(socket);
}

TEST(Connections, AKeptOneIsClosedAtTheIdleLimit)
{
    Served served(TlsServer::Limits{.idle = 1s}, ConnectionPool::Limits{.kept = 1, .most = 4});
    const auto client = served.client();
    ASSERT_TRUE(client->Post("/echo", "{}", "application/json"));
    const int socket = static_cast<int>(client->socket());
    ASSERT_GE(socket, 0);
    pollfd watched{socket, POLLRDHUP, 0};
    EXPECT_EQ(::poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(waitLimit).count())), 1);
    EXPECT_NE(watched.revents & POLLRDHUP, 0) << "the server ended it";
}

} // namespace
} // namespace brelo::test
