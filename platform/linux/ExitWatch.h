#pragma once
// Runs a handler when the process ends through exit() while the watch lives: Qt's
// display plugins call exit() when the connection to the display breaks, and then the
// event loop never returns and about-to-quit never comes.
//
// The handler runs only when exit() is called on the thread that made the watch (the
// main thread), since what it touches belongs to that thread. One watch at a time per
// process. Make it once everything the handler uses is set up: exit handlers run before
// the clean-up that libraries registered earlier (OpenSSL's, for one), so a watch made
// later still finds them working.
#include <functional>

namespace brelo {

class ExitWatch {
public:
    explicit ExitWatch(std::function<void()> handler);
    ~ExitWatch();
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

private:
    std::function<void()> m_handler;
};

} // namespace brelo
