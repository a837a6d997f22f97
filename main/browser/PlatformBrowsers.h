#pragma once
// Where the platform that Brelo is built for differs from the browser tables, which
// stay as the design gives them. Each platform has one source file that defines this
// (CMake picks it); the tables themselves are in BrowserSupport.cpp.
#include <array>
#include <span>
#include <string_view>

namespace brelo::BrowserSupport {

struct DefaultBrowser {
    std::string_view bundleId;
    std::string_view name; // as the family window names it
};

struct PlatformBrowsers {
    // Browsers of the appOnly table whose front tab this platform reads all the same,
    // with the query of the Chromium family.
    std::span<const std::string_view> readableAppOnly;
    // The two browsers read and authorised without the additional-browsers switch, in
    // the order the family window shows their buttons.
    // The texts that name them are in the wording table.
    std::array<DefaultBrowser, 2> defaults;
};

const PlatformBrowsers& platformBrowsers();

} // namespace brelo::BrowserSupport
