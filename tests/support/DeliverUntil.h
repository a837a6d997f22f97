#pragma once
// Lets the Qt event loop deliver until the condition holds or the time is up.
#include <QtCore/QCoreApplication>

#include <chrono>
#include <functional>

namespace brelo::test {

// True when the condition held in time.
inline bool deliverUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace brelo::test
