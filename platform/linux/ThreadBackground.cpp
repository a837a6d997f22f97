#include "platform/linux/ThreadBackground.h"

#include <algorithm>

namespace brelo {

ThreadBackground::~ThreadBackground()
{
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (Worker& worker : workers) {
        worker.thread.join();
    }
}

void ThreadBackground::run(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    reap();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), finished] {
        work();
        finished->store(true);
    });
    m_workers.push_back(Worker{std::move(finished), std::move(thread)});
}

void ThreadBackground::reap()
{
    const auto done = std::partition(m_workers.begin(), m_workers.end(),
                                     [](const Worker& worker) { return !worker.finished->load(); });
    for (auto it = done; it != m_workers.end(); ++it) {
        it->thread.join();
    }
    m_workers.erase(done, m_workers.end());
}

} // namespace brelo
