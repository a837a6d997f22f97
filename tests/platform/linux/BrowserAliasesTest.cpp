// The browsers' desktop-entry ids and the identifiers they are reported under.
#include "platform/linux/BrowserAliases.h"

#include "main/browser/BrowserSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace brelo {
namespace {

TEST(BrowserAliases, ReportsEachPackagingOfABrowserUnderItsIdentifier)
{
    struct Case {
        const char* id;
        std::optional<std::string_view> identifier;
    };
    const Case cases[] = {
        {"chromium", "org.chromium.Chromium"},  // Debian's chromium.desktop
        {"firefox-esr", "org.mozilla.firefox"}, // Debian's firefox-esr.desktop
        {"google-chrome", "com.google.Chrome"}, // the vendor's package
        {"google-chrome-unstable", "com.google.Chrome.dev"},
        {"com.microsoft.Edge", "com.microsoft.edgemac"}, // Flatpak
        {"com.opera.Opera", "com.operasoftware.Opera"},  // Flatpak
        {"vivaldi-stable", "com.vivaldi.Vivaldi"},
        {"app.zen_browser.zen", "app.zen-browser.zen"},
        {"com.google.Chrome", std::nullopt}, // Flatpak id that already is the identifier
        {"Chromium", std::nullopt},          // ids are matched exactly
        {"chromium.desktop", std::nullopt},  // the id has no suffix
        {"org.gnome.TextEditor", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(browserAlias(c.id), c.identifier);
    }
}

TEST(BrowserAliases, NamesOnlyBrowsersOfTheTablesAndEachIdOnce)
{
    std::set<std::string_view> ids;
    for (const auto& [id, identifier] : browserAliases()) {
        SCOPED_TRACE(std::string(id));
        EXPECT_TRUE(BrowserSupport::tab(identifier) || BrowserSupport::appOnly().contains(identifier));
        EXPECT_TRUE(ids.insert(id).second);
        EXPECT_NE(id, identifier);
    }
}

} // namespace
} // namespace brelo
