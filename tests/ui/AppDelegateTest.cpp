// The shell: one family window, created on the first show and kept when closed, and the
// "--check-window" self-check.
#include "ui/AppDelegate.h"
#include "tests/ui/FamilyHarness.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace brelo::test {
namespace {

class Shell : public testing::Test {
protected:
    AppDelegate& start()
    {
        m_delegate = std::make_unique<AppDelegate>(DelegateServices{
            ClientPlatform{h.desktop, h.notifications, h.loop, h.background, h.scripting, h.http, h.vault(),
                           "app.brelo.client", "https://family.test/api/"},
            h.loginItems,
            h.clipboard,
            h.desktopStatus,
            [this](std::shared_ptr<AppWindow> window) { windows.push_back(std::move(window)); },
            [this] { ++quits; },
            [] {},
            out,
            true,
            "~/.config/autostart",
        });
        return *m_delegate;
    }
    // The controller's timer and the self-check run on the manual loop.
    void wait(double seconds)
    {
        h.desktop.advance(seconds);
        h.loop.advance(seconds);
        h.settle();
    }

    FamilyHarness h;
    std::vector<std::shared_ptr<AppWindow>> windows;
    std::ostringstream out;
    int quits = 0;

private:
    std::unique_ptr<AppDelegate> m_delegate;
};

TEST_F(Shell, ShowsOneFixedWindowAndBringsTheSameOneBack)
{
    AppDelegate& delegate = start();
    EXPECT_EQ(delegate.window(), nullptr);
    delegate.applicationDidFinishLaunching({"brelo"});
    QWidget* window = delegate.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), "Brelo · 家庭共享");
    EXPECT_EQ(window->objectName().toStdString(), "family");
    EXPECT_EQ(window->width(), 500);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->identifier(), "family");
    EXPECT_EQ(h.desktop.activations(), 1);

    QTest::keyClicks(window->findChild<QLineEdit*>(QStringLiteral("pair-code")), QStringLiteral("12"));
    window->close();
    EXPECT_FALSE(window->isVisible()) << "closing only hides";
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    delegate.show();
    EXPECT_EQ(delegate.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_EQ(h.desktop.activations(), 3);
    h.settle();
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("pair-code"))->text().toStdString(), "12")
        << "the form outlives a closed window";
    EXPECT_EQ(quits, 0);
}

TEST_F(Shell, TheSelfCheckReportsTheWindowAfterASecondAndQuits)
{
    start().applicationDidFinishLaunching({"brelo", "--check-window"});
    wait(0.5);
    EXPECT_EQ(out.str(), "");
    wait(0.5);
    EXPECT_TRUE(std::regex_match(out.str(), std::regex("Brelo visible: true size: 500 [1-9][0-9]*\n"))) << out.str();
    EXPECT_EQ(quits, 1);
}

TEST_F(Shell, TheSelfCheckNeedsTheExactSwitchAndNoPairing)
{
    const std::vector<std::vector<std::string>> launches = {
        {"brelo", "--check-window=1"},
        {"brelo", "--CHECK-WINDOW"},
        {"brelo", "-check-window"},
    };
    for (const auto& arguments : launches) {
        Shell::start().applicationDidFinishLaunching(arguments);
    }
    wait(2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(quits, 0);
}

TEST_F(Shell, ThePairedSelfCheckStaysSilent)
{
    h.storePairing();
    AppDelegate& delegate = start();
    ASSERT_TRUE(delegate.client().link());
    delegate.applicationDidFinishLaunching({"brelo", "--check-window"});
    wait(2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(delegate.window()->isVisible());
}

} // namespace
} // namespace brelo::test
