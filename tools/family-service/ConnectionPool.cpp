#include "tools/family-service/ConnectionPool.h"

#include <utility>

namespace brelo::service {

ConnectionPool::ConnectionPool(Limits limits) : m_limits(limits)
{
    std::lock_guard lock(m_mutex);
    while (m_threads.size() < m_limits.kept) {
        startThread();
    }
}

ConnectionPool::~ConnectionPool()
{
    shutdown();
}

void ConnectionPool::startThread()
{
    m_threads.emplace_back();
    const auto self = std::prev(m_threads.end());
    ++m_idle;
    *self = std::thread([this, self] { work(self); });
}

void ConnectionPool::enqueue(std::function<void()> job)
{
    joinRetired();
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // Every waiting job has a thread on its way unless the bound is reached.
        if (m_idle < m_jobs.size() && m_threads.size() < m_limits.most) {
            startThread();
        }
    }
    m_wake.notify_one();
}

void ConnectionPool::shutdown()
{
    Threads threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    joinRetired();
}

std::size_t ConnectionPool::threads()
{
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

void ConnectionPool::joinRetired()
{
    std::vector<std::thread> retired;
    {
        std::lock_guard lock(m_mutex);
        retired.swap(m_retired);
    }
    for (std::thread& thread : retired) {
        thread.join();
    }
}

void ConnectionPool::work(Threads::iterator self)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const bool woken = m_wake.wait_for(lock, m_limits.linger, [this] { return m_stopping || !m_jobs.empty(); });
        if (!woken && m_threads.size() > m_limits.kept) {
            // Hand its own handle over to be joined; the thread ends as soon as it returns.
            --m_idle;
            m_retired.push_back(std::move(*self));
            m_threads.erase(self);
            return;
        }
        if (m_jobs.empty()) {
            if (m_stopping) {
                --m_idle;
                return;
            }
            continue;
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        --m_idle;
        lock.unlock();
        job();
        lock.lock();
        ++m_idle;
    }
}

} // namespace brelo::service
