#include "platform/linux/OwnWindows.h"

namespace brelo {

std::shared_ptr<const OwnWindows::Window> OwnWindows::add(Window window)
{
    auto registered = std::make_shared<const Window>(std::move(window));
    m_windows.push_back(registered);
    return registered;
}

std::vector<std::shared_ptr<const OwnWindows::Window>> OwnWindows::list()
{
    std::erase_if(m_windows, [](const auto& window) { return window.expired(); });
    std::vector<std::shared_ptr<const Window>> result;
    for (const auto& window : m_windows) {
        if (auto live = window.lock()) {
            result.push_back(std::move(live));
        }
    }
    return result;
}

} // namespace brelo
