#include "TlsTestServer.h"

#include <stdexcept>

namespace brelo {

TlsTestServer::TlsTestServer(const std::string& certificate, const std::string& key,
                             const std::function<void(httplib::Server&)>& routes)
    : m_server(certificate.c_str(), key.c_str())
{
    if (!m_server.is_valid()) {
        throw std::runtime_error("test server: certificate or key not loaded");
    }
    m_server.set_keep_alive_timeout(1);
    routes(m_server);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() does nothing until the server runs; wait for that so that stopping works.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server.is_running() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TlsTestServer::~TlsTestServer()
{
    m_server.stop();
    m_thread.join();
}

std::string TlsTestServer::url(std::string_view path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void Gate::open()
{
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_changed.notify_all();
}

void Gate::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
}

bool Meeting::arriveAndWait(std::chrono::seconds limit)
{
    std::unique_lock lock(m_mutex);
    ++m_arrived;
    m_changed.notify_all();
    return m_changed.wait_for(lock, limit, [this] { return m_arrived >= m_count; });
}

} // namespace brelo
