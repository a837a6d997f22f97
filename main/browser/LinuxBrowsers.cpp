#include "main/browser/PlatformBrowsers.h"

namespace brelo::BrowserSupport {
namespace {

// On Linux the front tab is read over the desktop's accessibility bus, where the
// Mozilla family publishes its document's address as the Chromium family does. Safari
// does not exist there; Firefox, the distributions' default browser, takes its place.
constexpr std::array<std::string_view, 3> mozilla{"org.mozilla.firefox", "org.mozilla.firefoxdeveloperedition",
                                                  "org.mozilla.nightly"};

} // namespace

const PlatformBrowsers& platformBrowsers()
{
    static const PlatformBrowsers linux{
        mozilla,
        {{{"com.google.Chrome", "Chrome"}, {"org.mozilla.firefox", "Firefox"}}},
    };
    return linux;
}

} // namespace brelo::BrowserSupport
