#pragma once
// Background work that runs only when the test says so, so that a test can act while a
// permission check is "open".
#include "platform/Background.h"

#include <deque>

namespace brelo::fake {

class FakeBackground : public Background {
public:
    void run(std::function<void()> work) override { m_queue.push_back(std::move(work)); }

    std::size_t waiting() const { return m_queue.size(); }
    // Runs the oldest waiting work; false when none is waiting.
    bool runNext()
    {
        if (m_queue.empty()) {
            return false;
        }
        auto work = std::move(m_queue.front());
        m_queue.pop_front();
        work();
        return true;
    }

private:
    std::deque<std::function<void()>> m_queue;
};

} // namespace brelo::fake
