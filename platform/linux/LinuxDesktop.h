#pragma once
// What the application needs of whichever desktop it runs on: the desktop session for the
// controller, how much of it the desktop can tell, and this application's own windows.
#include "platform/Desktop.h"
#include "platform/DesktopStatus.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace brelo {

class LinuxDesktop : public Desktop, public DesktopStatus {
public:
    // Makes the window one of this application's, in the order added. x11Window gives
    // the window's X11 id where the window is an X11 one (0 while it has none); desktops
    // that find the window otherwise do not call it.
    virtual void addWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()> x11Window) = 0;
};

} // namespace brelo
