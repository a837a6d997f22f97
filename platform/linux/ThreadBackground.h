#pragma once
// Background work on threads of its own, one a piece. Destroying it waits for every
// piece still running, so that none outlives what it hands its result to.
#include "platform/Background.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brelo {

class ThreadBackground final : public Background {
public:
    ThreadBackground() = default;
    ~ThreadBackground() override;
    ThreadBackground(const ThreadBackground&) = delete;
    ThreadBackground& operator=(const ThreadBackground&) = delete;

    void run(std::function<void()> work) override;

private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> finished;
        std::thread thread;
    };
    // Joins the workers that have finished; the others keep running.
    void reap();

    std::mutex m_mutex;
    std::vector<Worker> m_workers;
};

} // namespace brelo
