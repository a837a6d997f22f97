#include "platform/linux/ExitWatch.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace brelo {

namespace {

// Process-wide, as exit handlers are.
std::atomic<std::function<void()>*> watching{nullptr};
std::thread::id owner;

extern "C" void runExitWatch()
{
    if (std::this_thread::get_id() != owner) {
        return;
    }
    // Taken first, so that an exit() called again from inside the handler does not loop.
    if (std::function<void()>* handler = watching.exchange(nullptr)) {
        (*handler)();
    }
}

} // namespace

ExitWatch::ExitWatch(std::function<void()> handler) : m_handler(std::move(handler))
{
    static const bool registered = std::atexit(runExitWatch) == 0;
    if (!registered) {
        throw std::runtime_error("no exit handler can be registered");
    }
    owner = std::this_thread::get_id();
    std::function<void()>* expected = nullptr;
    if (!watching.compare_exchange_strong(expected, &m_handler)) {
        throw std::logic_error("the process's exit is watched already");
    }
}

ExitWatch::~ExitWatch()
{
    std::function<void()>* mine = &m_handler;
    watching.compare_exchange_strong(mine, nullptr);
}

} // namespace brelo
