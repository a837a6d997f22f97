// Which toplevel's claim to the focus is taken, on a bus of the test's own, and whose
// word is good, on process folders laid out like /proc.
#include "platform/linux/accessible/FocusedToplevel.h"
#include "tests/platform/linux/FakeAccessibilityBus.h"
#include "tests/platform/linux/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace brelo {
namespace {

using test::FakeAccessibilityBus;
using test::stateBit;

constexpr StateSet active = stateBit(ATSPI_STATE_ACTIVE) | stateBit(ATSPI_STATE_SHOWING);

// An application with one toplevel per entry of `windows`, each active or not.
void addApplication(FakeAccessibilityBus& bus, const std::string& name, std::int32_t pid, std::vector<bool> windows)
{
    auto& app = bus.apps[name];
    app.pid = pid;
    auto& root = app.nodes[FakeAccessibilityBus::rootPath];
    root.role = ATSPI_ROLE_APPLICATION;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const std::string path = "/window/" + std::to_string(i);
        root.children.push_back(path);
        app.nodes[path].role = ATSPI_ROLE_FRAME;
        app.nodes[path].states = windows[i] ? active : stateBit(ATSPI_STATE_SHOWING);
    }
}

struct Case {
    const char* name;
    std::function<void(FakeAccessibilityBus&)> build;
    std::optional<std::int32_t> front;
};

class FocusedToplevelRead : public testing::TestWithParam<Case> {};

TEST_P(FocusedToplevelRead, TakesOnlyTheOneClaimOfAProcessWhoseWordIsGood)
{
    auto bus = std::make_shared<FakeAccessibilityBus>();
    GetParam().build(*bus);
    const std::set<std::int32_t> untrusted{66};
    FocusedToplevel focus(bus, [&](std::int32_t pid) { return !untrusted.contains(pid); });
    const auto reading = focus.read(bus->now + std::chrono::milliseconds(250));
    EXPECT_TRUE(reading.busAnswered);
    EXPECT_EQ(reading.pid, GetParam().front);
}

INSTANTIATE_TEST_SUITE_P(Claims, FocusedToplevelRead,
                         testing::Values(Case{"oneActiveAmongOthers",
                                              [](auto& bus) {
                                                  addApplication(bus, ":1.1", 11, {false});
                                                  addApplication(bus, ":1.2", 12, {false, true});
                                              },
                                              12},
                                         Case{"noneActive",
                                              [](auto& bus) {
                                                  addApplication(bus, ":1.1", 11, {false, false});
                                              },
                                              std::nullopt},
                                         Case{"twoApplicationsClaimIt",
                                              [](auto& bus) {
                                                  addApplication(bus, ":1.1", 11, {true});
                                                  addApplication(bus, ":1.2", 12, {true});
                                              },
                                              std::nullopt},
                                         Case{"twoWindowsOfOneClaimIt",
                                              [](auto& bus) {
                                                  addApplication(bus, ":1.1", 11, {true, true});
                                              },
                                              std::nullopt},
                                         Case{"anUntrustedClaimIsNotCounted",
                                              [](auto& bus) {
                                                  addApplication(bus, ":1.1", 66, {true});
                                                  addApplication(bus, ":1.2", 12, {true});
                                              },
                                              12},
                                         Case{"aHangingApplicationLeavesItUnknown",
                                              [](auto& bus) {
                                                  addApplication(bus, ":1.1", 11, {true});
                                                  addApplication(bus, ":1.2", 12, {false});
                                                  bus.apps[":1.2"].hangs = true;
                                              },
                                              std::nullopt}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(FocusedToplevel, SaysWhenTheBusDoesNotAnswer)
{
    auto bus = std::make_shared<FakeAccessibilityBus>();
    bus->available = false;
    FocusedToplevel focus(bus, [](std::int32_t) { return true; });
    EXPECT_FALSE(focus.read(bus->now + std::chrono::milliseconds(250)).busAnswered);
}

struct ProcessCase {
    const char* name;
    std::string environ; // entries separated by '|', written NUL-separated
    std::string comm;
    bool trusted;
};

class ReportsItsFocus : public testing::TestWithParam<ProcessCase> {};

TEST_P(ReportsItsFocus, BelievesNativeWaylandClientsOtherThanTheShell)
{
    const test::TempFolder folder;
    std::string environ = GetParam().environ;
    std::replace(environ.begin(), environ.end(), '|', '\0');
    std::ofstream(folder.path() / "environ", std::ios::binary) << environ << '\0';
    std::ofstream(folder.path() / "comm") << GetParam().comm << '\n';
    EXPECT_EQ(reportsItsFocus(folder.path()), GetParam().trusted);
}

INSTANTIATE_TEST_SUITE_P(
    Processes, ReportsItsFocus,
    testing::Values(ProcessCase{"wayland", "HOME=/h|WAYLAND_DISPLAY=wayland-1|DISPLAY=:0", "gnome-calculato", true},
                    ProcessCase{"handedASocket", "WAYLAND_SOCKET=5|DISPLAY=:0", "app", true},
                    ProcessCase{"x11DisplayAlone", "DISPLAY=:0|WAYLAND_DISPLAYX=1", "app", false},
                    ProcessCase{"emptyWaylandDisplay", "WAYLAND_DISPLAY=|DISPLAY=:0", "app", false},
                    ProcessCase{"gtkToldX11", "WAYLAND_DISPLAY=wayland-1|GDK_BACKEND=x11", "app", false},
                    ProcessCase{"qtToldXcb", "WAYLAND_DISPLAY=wayland-1|QT_QPA_PLATFORM=xcb", "app", false},
                    ProcessCase{"qtPrefersWayland", "WAYLAND_DISPLAY=wayland-1|QT_QPA_PLATFORM=wayland;xcb", "app",
                                true},
                    ProcessCase{"nestedShell", "WAYLAND_DISPLAY=wayland-1", "gnome-shell", false},
                    ProcessCase{"mutter", "WAYLAND_DISPLAY=wayland-1", "mutter", false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ReportsItsFocusWithout, AnEnvironmentToReadIsNotBelieved)
{
    const test::TempFolder folder;
    EXPECT_FALSE(reportsItsFocus(folder.path()));
}

} // namespace
} // namespace brelo
