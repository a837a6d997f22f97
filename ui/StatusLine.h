#pragma once
// The status line of the window and the menu: the controller's message, unless the
// desktop cannot tell the front application while sharing is set up, which matters more.
#include "main/client/Client.h"
#include "platform/DesktopStatus.h"

#include <string>

namespace brelo::ui {

inline std::string statusLine(const Client& client, DesktopReach reach)
{
    if (client.link()) {
        switch (reach) {
        case DesktopReach::pluginMissing:
            return "请启用 Brelo 的 GNOME 扩展（重新登录后生效）。";
        case DesktopReach::frontOnly:
            return "此桌面可以记录前台应用，但无法把受限应用切到后台。";
        case DesktopReach::none:
            return "此桌面无法提供前台应用，暂不记录使用时长。";
        case DesktopReach::full:
            break;
        }
    }
    return client.message();
}

} // namespace brelo::ui
