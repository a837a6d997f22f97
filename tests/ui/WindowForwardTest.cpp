// The family window comes back from minimised whenever it is asked to: the tray entry
// and a second launch (the delegate's show) and a block's notice (the window brought
// forward as one of the application's windows), on an X server with jwm, which does
// not de-iconify a window it is asked to activate.
#include "tests/ui/FamilyHarness.h"
#include "ui/AppDelegate.h"
#include "ui/QtAppWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace brelo::test {
namespace {

// Processes events until the condition holds or ten seconds pass.
bool waitFor(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

class WindowForward : public testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("BRELO_TEST_ENV") == nullptr) {
            GTEST_SKIP() << "needs the X server and window manager of tests/platform/linux/desktop-session";
        }
        m_delegate = std::make_unique<AppDelegate>(DelegateServices{
            ClientPlatform{h.desktop, h.notifications, h.loop, h.background, h.scripting, h.http, h.vault(),
                           "app.brelo.client", "https://family.test/api/"},
            h.loginItems,
            h.clipboard,
            h.desktopStatus,
            [this](std::shared_ptr<QtAppWindow> window) { m_window = std::move(window); },
            [] {},
            [] {},
            m_out,
            false,
            "~/.config/autostart",
        });
        m_delegate->applicationDidFinishLaunching({"brelo"});
        ASSERT_TRUE(waitFor([this] { return inFront(); })) << "the window did not come up in front";
    }

    QWidget& window() { return *m_delegate->window(); }
    bool inFront()
    {
        return !window().isMinimized() && window().windowHandle()->isExposed() && window().isActiveWindow();
    }
    void minimise()
    {
        window().showMinimized();
        ASSERT_TRUE(waitFor([this] { return !window().windowHandle()->isExposed(); }))
            << "the window manager did not iconify the window";
    }

    FamilyHarness h;
    std::unique_ptr<AppDelegate> m_delegate;
    std::shared_ptr<QtAppWindow> m_window;
    std::ostringstream m_out;
};

TEST_F(WindowForward, TheTrayEntryAndASecondLaunchRestoreAMinimisedWindow)
{
    for (const auto& ask : {std::function<void()>([this] { m_delegate->show(); }),
                            std::function<void()>([this] { m_delegate->applicationShouldHandleReopen(); })}) {
        minimise();
        ask();
        EXPECT_TRUE(waitFor([this] { return inFront(); })) << "the window stayed minimised";
    }
}

TEST_F(WindowForward, ABlockBringsAMinimisedWindowForward)
{
    minimise();
    ASSERT_NE(m_window, nullptr);
    m_window->makeKeyAndOrderFront();
    EXPECT_TRUE(waitFor([this] { return inFront(); })) << "the window stayed minimised";
}

} // namespace
} // namespace brelo::test
