#include "platform/linux/QtNotifications.h"

#include <QCoreApplication>
#include <QObject>

namespace brelo {

QtNotifications::QtNotifications() : m_context(std::make_unique<QObject>())
{
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_context.get(),
                     [this] { deliver(NotificationCenter::application, notification::willTerminate); });
}

QtNotifications::~QtNotifications() = default;

ObserverToken QtNotifications::observe(NotificationCenter center, std::string_view name, std::function<void()> handler)
{
    auto registration = std::make_shared<std::function<void()>>(std::move(handler));
    m_entries.push_back(Entry{center, std::string(name), registration});
    return registration;
}

void QtNotifications::deliver(NotificationCenter center, std::string_view name)
{
    // A handler may register or drop registrations; work on a copy of the list.
    const std::vector<Entry> entries = m_entries;
    for (const Entry& entry : entries) {
        if (entry.center != center || entry.name != name) {
            continue;
        }
        if (auto handler = entry.handler.lock()) {
            (*handler)();
        }
    }
    std::erase_if(m_entries, [](const Entry& entry) { return entry.handler.expired(); });
}

} // namespace brelo
