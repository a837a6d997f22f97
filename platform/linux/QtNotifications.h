#pragma once
// Notifications on Qt. The application's will-terminate comes from Qt's about-to-quit,
// which is sent once when the event loop ends (after a quit from the menu, the window or
// a termination signal). Sleep, wake, screens, session and lock notifications are
// accepted and kept but never sent: they need the session services of the desktop.
// Construct it on the main thread while the application object exists.
#include "platform/Notifications.h"

#include <memory>
#include <string>
#include <vector>

class QObject;

namespace brelo {

class QtNotifications final : public Notifications {
public:
    QtNotifications();
    ~QtNotifications() override;
    QtNotifications(const QtNotifications&) = delete;
    QtNotifications& operator=(const QtNotifications&) = delete;

    ObserverToken observe(NotificationCenter center, std::string_view name, std::function<void()> handler) override;

private:
    struct Entry {
        NotificationCenter center;
        std::string name;
        std::weak_ptr<std::function<void()>> handler;
    };
    void deliver(NotificationCenter center, std::string_view name);

    std::vector<Entry> m_entries;
    // Owns the connection to the application object; it ends with this.
    std::unique_ptr<QObject> m_context;
};

} // namespace brelo
