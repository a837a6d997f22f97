// Which desktop backend serves a session, from what the session says of itself and what
// answers on its bus.
#include "platform/linux/DesktopChoice.h"

#include <gtest/gtest.h>

namespace brelo {
namespace {

struct ChoiceCase {
    const char* name;
    SessionFacts facts;
    SessionKind kind;
};

class DesktopChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DesktopChoiceTest, picksTheBackendForTheSession)
{
    EXPECT_EQ(sessionKind(GetParam().facts), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    EachSession, DesktopChoiceTest,
    ::testing::Values(
        ChoiceCase{"AnX11SessionWithADisplay", {"x11", "", ":0", "XFCE", false, ""}, SessionKind::x11},
        ChoiceCase{"GnomeOnX11StaysWithX11", {"x11", "", ":0", "GNOME", true, ""}, SessionKind::x11},
        ChoiceCase{"GnomeOnWayland", {"wayland", "wayland-0", ":0", "GNOME", true, ""}, SessionKind::gnomeWayland},
        ChoiceCase{"UbuntusGnomeNamedSecond",
                   {"wayland", "wayland-0", ":0", "ubuntu:GNOME", false, ""},
                   SessionKind::gnomeWayland},
        ChoiceCase{"TheShellAnsweringWithoutTheDesktopsName",
                   {"wayland", "wayland-0", "", "", true, ""},
                   SessionKind::gnomeWayland},
        ChoiceCase{"ANameThatOnlyContainsGnome",
                   {"wayland", "wayland-0", ":0", "GNOME-Flashback-Foo", false, ""},
                   SessionKind::otherWayland},
        ChoiceCase{"PlasmaOnWaylandIsNotReadThroughXwayland",
                   {"wayland", "wayland-0", ":1", "KDE", false, ""},
                   SessionKind::kdeWayland},
        ChoiceCase{"PlasmaSayingSoOnlyThroughItsFullSessionVariable",
                   {"wayland", "wayland-0", ":1", "", false, "true"},
                   SessionKind::kdeWayland},
        ChoiceCase{"PlasmaOnX11StaysWithX11", {"x11", "", ":0", "KDE", false, "true"}, SessionKind::x11},
        ChoiceCase{"AWaylandDisplayWithoutASessionType",
                   {"", "wayland-1", ":0", "sway", false, ""},
                   SessionKind::otherWayland},
        ChoiceCase{"ADisplayWithoutASessionType", {"", "", ":0", "", false, ""}, SessionKind::x11},
        ChoiceCase{"NoDisplayAtAll", {"tty", "", "", "", false, ""}, SessionKind::none}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace brelo
