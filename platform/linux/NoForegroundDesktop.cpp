#include "platform/linux/NoForegroundDesktop.h"

namespace brelo {

void NoForegroundDesktop::openURL(std::string_view address, std::string_view applicationURL)
{
    launchWithAddress(address, applicationURL);
}

ObserverToken NoForegroundDesktop::observeReach(std::function<void()> handler)
{
    return std::make_shared<std::function<void()>>(std::move(handler));
}

} // namespace brelo
