// The GNOME Shell desktop where Brelo's extension is not installed (or came after the
// shell started): the desktop says its plug-in is missing and names no front application.
#include "platform/linux/gnome/GnomeDesktop.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <chrono>

namespace brelo {
namespace {

TEST(GnomeDesktopWithoutExtension, saysThePlugInIsMissingAndNamesNoFrontApplication)
{
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "runs in tests/platform/linux/gnome/gnome-session";
    int argc = 1;
    char name[] = "test-gnome-without-extension";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    GnomeDesktop desktop(QDBusConnection::sessionBus(), nullptr);
    int changes = 0;
    const auto token = desktop.observeReach([&] { ++changes; });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (desktop.reach() != DesktopReach::pluginMissing && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(desktop.reach(), DesktopReach::pluginMissing);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(desktop.frontmostApplication(), nullptr);
    // The idle time does not need the extension.
    EXPECT_TRUE(desktop.secondsSinceLastInput().has_value());
}

} // namespace
} // namespace brelo
