#include "platform/linux/NotificationHub.h"

namespace brelo {

ObserverToken NotificationHub::observe(NotificationCenter center, std::string_view name, std::function<void()> handler)
{
    std::erase_if(m_entries, [](const Entry& entry) { return entry.handler.expired(); });
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    m_entries.push_back({center, std::string(name), shared});
    return shared;
}

void NotificationHub::post(NotificationCenter center, std::string_view name)
{
    // A handler may register or drop observers; deliver to the ones present now.
    const auto entries = m_entries;
    for (const auto& entry : entries) {
        if (entry.center != center || entry.name != name) {
            continue;
        }
        if (auto handler = entry.handler.lock()) {
            (*handler)();
        }
    }
}

} // namespace brelo
