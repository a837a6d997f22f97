#pragma once
// The server's connection threads: each accepted connection holds one thread for its whole
// life, idle time between kept-alive requests included. The pool grows with the
// connections so that a kept-alive one never makes a new one wait, up to a bound; past it
// a new connection waits, in the order accepted, for a thread that another connection
// gave back. Threads beyond the first few end after a while without work.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace brelo::service {

class ConnectionPool final : public httplib::TaskQueue {
public:
    struct Limits {
        std::size_t kept = 8;                                       // threads that stay however long they wait
        std::size_t most = 2048;                                    // threads at the most
        std::chrono::milliseconds linger{std::chrono::seconds(60)}; // idle time before one of the others ends
    };

    explicit ConnectionPool(Limits limits);
    ~ConnectionPool() override;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    void enqueue(std::function<void()> job) override;
    // Runs the jobs still waiting, then joins every thread.
    void shutdown() override;

    std::size_t threads();

private:
    using Threads = std::list<std::thread>;

    void work(Threads::iterator self);
    void joinRetired();
    // Under m_mutex.
    void startThread();

    const Limits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    Threads m_threads;
    std::vector<std::thread> m_retired; // ended on their own, to be joined
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

} // namespace brelo::service
