#pragma once
// The registrations of one process's notification handlers, and the delivery of an event
// to them. The event sources (logind, the screen saver, the application's quit) post
// here on the main thread.
#include "platform/Notifications.h"

#include <string>
#include <vector>

namespace brelo {

class NotificationHub : public Notifications {
public:
    ObserverToken observe(NotificationCenter center, std::string_view name, std::function<void()> handler) override;
    // Calls every live handler registered for the event, in the order of registration.
    void post(NotificationCenter center, std::string_view name);

private:
    struct Entry {
        NotificationCenter center;
        std::string name;
        std::weak_ptr<std::function<void()>> handler;
    };
    std::vector<Entry> m_entries;
};

} // namespace brelo
