#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the Qt application: the event
// loop ends, about-to-quit is sent and the state is saved, as after the menu's quit.
// One at a time per process (signal handlers are process-wide); construct it on the main
// thread while the application object exists. Destroying it restores the previous
// handlers.
#include <csignal>
#include <memory>

class QSocketNotifier;

namespace brelo {

class QuitOnSignals {
public:
    QuitOnSignals();
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    int m_read = -1;
    int m_write = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previous[3]{};
};

} // namespace brelo
