#include "platform/linux/QtMainLoop.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace brelo {
namespace {

int milliseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    // QTimer counts in int milliseconds; a longer wait is capped at about 24 days.
    return static_cast<int>(std::min(std::ceil(seconds * 1000), 2'000'000'000.0));
}

} // namespace

QtMainLoop::QtMainLoop() : m_context(std::make_unique<QObject>()) {}

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::post(std::function<void()> work)
{
    // A queued call is an event for the context's thread, which is safe to send from
    // any thread.
    QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::QueuedConnection);
}

void QtMainLoop::after(double seconds, std::function<void()> work)
{
    QTimer::singleShot(milliseconds(seconds), Qt::PreciseTimer, m_context.get(), std::move(work));
}

void QtMainLoop::every(double seconds, std::function<void()> action)
{
    // Qt timers also fire inside the nested loops of open menus and modal dialogs.
    auto* timer = new QTimer(m_context.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(milliseconds(seconds));
    QObject::connect(timer, &QTimer::timeout, m_context.get(), std::move(action));
    timer->start();
}

} // namespace brelo
