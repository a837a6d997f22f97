#include "platform/linux/QuitOnSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <stdexcept>

namespace brelo {
namespace {

constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler gets no context of its own: the write end of the pipe has to be
// reachable from it, and a lock-free atomic is safe to read there.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: a full pipe means a quit is on its way already.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe.load(), &byte, 1);
    errno = saved;
}

} // namespace

QuitOnSignals::QuitOnSignals()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("no pipe for the termination signals");
    }
    m_read = ends[0];
    m_write = ends[1];
    int expected = -1;
    if (!signalPipe.compare_exchange_strong(expected, m_write)) {
        ::close(m_read);
        ::close(m_write);
        throw std::logic_error("termination signals are handled already");
    }

    m_notifier = std::make_unique<QSocketNotifier>(m_read, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        char bytes[16];
        while (::read(m_read, bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::exit(0);
    });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        ::sigaction(handled[i], &action, &m_previous[i]);
    }
}

QuitOnSignals::~QuitOnSignals()
{
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        ::sigaction(handled[i], &m_previous[i], nullptr);
    }
    m_notifier.reset();
    signalPipe.store(-1);
    ::close(m_read);
    ::close(m_write);
}

} // namespace brelo
