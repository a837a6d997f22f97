// The shell: one family window, created on the first show and kept when closed, and the
// "--check-window" self-check.
#include "ui/AppDelegate.h"
#include "tests/ui/FamilyHarness.h"
#include "ui/HeaderBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace brelo::test {
namespace {

class Shell : public testing::Test {
protected:
    AppDelegate& start(bool ownTitleBar = false)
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
            ownTitleBar,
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

// Where the compositor draws no frame, the window draws its own: frameless for the window
// system, with the title and a close button that only hides the window, as the window
// system's close does.
TEST_F(Shell, DrawsItsOwnTitleBarWhoseCloseOnlyHides)
{
    AppDelegate& delegate = start(true);
    delegate.applicationDidFinishLaunching({"brelo"});
    QWidget* window = delegate.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::Window);
    EXPECT_EQ(window->windowTitle().toStdString(), "Brelo · 家庭共享") << "the task switcher's title";
    auto* bar = static_cast<ui::HeaderBar*>(window->findChild<QWidget*>(QStringLiteral("header-bar")));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->title()->text(), window->windowTitle());
    EXPECT_LT(bar->geometry().bottom(),
              window->findChild<QLineEdit*>(QStringLiteral("pair-code"))->mapTo(window, QPoint()).y());
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";

    QToolButton* close = bar->closeButton();
    EXPECT_EQ(close->accessibleName().toStdString(), "关闭");
    EXPECT_TRUE(close->focusPolicy() & Qt::TabFocus);
    bool onTab = false;
    for (QWidget* next = window->nextInFocusChain(); next != window; next = next->nextInFocusChain()) {
        onTab = onTab || next == close;
    }
    EXPECT_TRUE(onTab) << "reachable with the keyboard";

    const QSize size = window->size();
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(8, bar->height() / 2));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), size) << "a double click does nothing";

    QTest::keyClicks(window->findChild<QLineEdit*>(QStringLiteral("pair-code")), QStringLiteral("34"));
    close->click();
    EXPECT_FALSE(window->isVisible()) << "closing only hides";
    EXPECT_EQ(quits, 0);
    delegate.show();
    EXPECT_EQ(delegate.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("pair-code"))->text().toStdString(), "34");
}

TEST_F(Shell, KeepsTheWindowSystemsFrameWhereItDrawsOne)
{
    AppDelegate& delegate = start();
    delegate.applicationDidFinishLaunching({"brelo"});
    EXPECT_FALSE(delegate.window()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(delegate.window()->findChild<QWidget*>(QStringLiteral("header-bar")), nullptr);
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
