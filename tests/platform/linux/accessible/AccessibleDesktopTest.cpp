// The accessibility-bus desktop on a real weston (nested in the test session's sway, whose
// seat gives weston a keyboard and so a focus) with native GTK windows on the session's
// accessibility bus, and an X11 one on sway's Xwayland whose focus must not be believed.
#include "platform/linux/DesktopChoice.h"
#include "platform/linux/GioAccessibilityBus.h"
#include "platform/linux/ProcessInfo.h"
#include "platform/linux/accessible/FocusedToplevel.h"
#include "tests/platform/linux/Spawned.h"
#include "tests/support/ScopedVariable.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>
#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

namespace brelo {
namespace {

using test::Spawned;
using test::waitUntil;

constexpr auto windowWait = std::chrono::seconds(30);

std::string accessibilityBusAddress()
{
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 5000);
    return address.isValid() ? address.value().toStdString() : std::string();
}

// Runs the Qt main loop a little, as Brelo's ticks do between their reads.
std::optional<std::int32_t> frontPid(Desktop& desktop)
{
    QCoreApplication::processEvents();
    const AppHandle front = desktop.frontmostApplication();
    return front ? std::optional(front->processIdentifier()) : std::nullopt;
}

class AccessibleDesktopOnWeston : public testing::Test {
protected:
    void SetUp() override
    {
        m_weston =
            std::make_unique<Spawned>(std::vector<std::string>{"weston", "--backend=wayland-backend.so", "--use-pixman",
                                                               "--width=800", "--height=600", "--socket=" + m_socket});
        const auto path = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / m_socket;
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(path); }, windowWait)) << "weston did not come up";
        m_desktop = openDesktop(SessionFacts{"wayland", m_socket, "", "weston", false, ""},
                                QDBusConnection::sessionBus(), nullptr);
    }

    // A GTK window on weston alone: no X11 display, as a native application has it.
    // `ownBus` gives it a session bus of its own, so that a second calculator is not
    // handed to the first as the same application; it still joins this accessibility bus.
    std::unique_ptr<Spawned> calculatorOnWeston(bool ownBus)
    {
        std::vector<std::string> command{"env", "-u", "DISPLAY", "WAYLAND_DISPLAY=" + m_socket, "GDK_BACKEND=wayland"};
        if (ownBus) {
            command.insert(command.end(),
                           {"AT_SPI_BUS_ADDRESS=" + accessibilityBusAddress(), "dbus-run-session", "--"});
        }
        command.emplace_back("gnome-calculator");
        return std::make_unique<Spawned>(std::move(command));
    }

    const std::string m_socket = "brelo-weston-a11y-" + std::to_string(::getpid());
    const test::ScopedVariable m_noIpc{"SWAYSOCK", nullptr};
    std::unique_ptr<Spawned> m_weston;
    std::unique_ptr<LinuxDesktop> m_desktop;
};

TEST_F(AccessibleDesktopOnWeston, FindsTheFocusedNativeWindowsApplicationAndFollowsTheFocus)
{
    ASSERT_EQ(m_desktop->reach(), DesktopReach::frontOnly);
    EXPECT_FALSE(m_desktop->canHide());

    const auto first = calculatorOnWeston(false);
    ASSERT_TRUE(waitUntil([&] { return frontPid(*m_desktop) == first->pid(); }, windowWait))
        << "the calculator's window never read as the front";
    const AppHandle front = m_desktop->frontmostApplication();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->bundleIdentifier(), "org.gnome.Calculator");
    EXPECT_EQ(front->localizedName(), "Calculator");
    EXPECT_TRUE(front->isActive());
    EXPECT_EQ(m_desktop->reach(), DesktopReach::frontOnly);
    EXPECT_EQ(m_desktop->secondsSinceLastInput(), std::nullopt) << "weston offers no idle protocol";

    // weston focuses the window that maps last, and gives the focus back when it goes.
    auto second = calculatorOnWeston(true);
    std::optional<std::int32_t> secondPid;
    ASSERT_TRUE(waitUntil(
        [&] {
            secondPid = frontPid(*m_desktop);
            return secondPid && *secondPid != first->pid();
        },
        windowWait))
        << "the second window never read as the front";
    EXPECT_FALSE(front->isActive());
    EXPECT_EQ(m_desktop->frontmostApplication()->bundleIdentifier(), "org.gnome.Calculator");

    // dbus-run-session ends once the calculator it runs has.
    ::kill(*secondPid, SIGTERM);
    second.reset();
    EXPECT_TRUE(waitUntil([&] { return frontPid(*m_desktop) == first->pid(); }, windowWait))
        << "the first window did not read as the front again";
}

// An X11 client's word on its focus is not taken: its window under Xwayland may stay
// active after it lost the focus. The X11 calculator here is truly focused by sway, so
// it claims the focus on the bus; only the guard keeps it out.
TEST_F(AccessibleDesktopOnWeston, DoesNotBelieveAnX11ClientsFocus)
{
    const std::string address = accessibilityBusAddress();
    ASSERT_FALSE(address.empty());
    const Spawned x11({"env", "-u", "WAYLAND_DISPLAY", "GDK_BACKEND=x11", "AT_SPI_BUS_ADDRESS=" + address,
                       "dbus-run-session", "--", "gnome-calculator"});

    // Believed, it would be the front: every claim counts for a reader without the guard.
    FocusedToplevel believing(std::make_shared<GioAccessibilityBus>(), [](std::int32_t) { return true; });
    std::optional<std::int32_t> claimed;
    ASSERT_TRUE(waitUntil(
        [&] {
            claimed = believing.read(std::chrono::steady_clock::now() + std::chrono::seconds(1)).pid;
            return claimed.has_value();
        },
        windowWait))
        << "the X11 calculator never claimed the focus";
    EXPECT_FALSE(reportsItsFocus(processFolder(*claimed)));
    for (int read = 0; read < 5; ++read) {
        EXPECT_NE(frontPid(*m_desktop), claimed);
    }
}

} // namespace
} // namespace brelo

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
