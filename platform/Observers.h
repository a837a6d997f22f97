#pragma once
// Handlers registered for one kind of change, each for as long as its token is kept; for
// the implementations of the interfaces here.
#include "platform/Notifications.h"

#include <functional>
#include <memory>
#include <vector>

namespace brelo {

class Observers {
public:
    ObserverToken add(std::function<void()> handler)
    {
        std::erase_if(m_handlers, [](const auto& weak) { return weak.expired(); });
        auto shared = std::make_shared<std::function<void()>>(std::move(handler));
        m_handlers.push_back(shared);
        return shared;
    }

    void notify()
    {
        // A handler may add or drop observers; call the ones present now.
        const auto handlers = m_handlers;
        for (const auto& weak : handlers) {
            if (auto handler = weak.lock()) {
                (*handler)();
            }
        }
    }

private:
    std::vector<std::weak_ptr<std::function<void()>>> m_handlers;
};

} // namespace brelo
