#pragma once
// This application's own windows, as the user interface registers them, so that the
// desktop can list them and bring one forward.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brelo {

class OwnWindows {
public:
    struct Window {
        std::string identifier;
        // Shows, raises and activates the window through the toolkit.
        std::function<void()> bringForward;
        // The window's X11 id; 0 while it has none.
        std::function<std::uint32_t()> nativeWindow;
    };

    // The window stays listed, in the order of registration, while the returned
    // registration lives. Main thread only.
    [[nodiscard]] std::shared_ptr<const Window> add(Window window);
    std::vector<std::shared_ptr<const Window>> list();

private:
    std::vector<std::weak_ptr<const Window>> m_windows;
};

} // namespace brelo
