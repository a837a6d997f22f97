// The GNOME Shell desktop against the real shell, headless, with Brelo's extension
// (tests/platform/linux/gnome/gnome-session): windows of test processes, native Wayland
// ones and X11 ones under Xwayland, desktop entries in the session's data home, input
// given inside the shell, and the shell itself as the independent observer (Eval, which
// the session's test-only probe extension opens).
#include "platform/linux/gnome/GnomeDesktop.h"
#include "platform/linux/DesktopChoice.h"
#include "tests/platform/linux/Spawned.h"
#include "tests/support/DeliverUntil.h"
#include "tests/support/ScopedVariable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtDBus/QDBusMessage>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace brelo {
namespace {

using test::deliverUntil;
using test::Spawned;

// What the shell makes of the JavaScript expression, as JSON; fails the test when the
// shell does not answer or the expression fails.
QJsonValue evaluate(const QString& expression)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    message << expression;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        ADD_FAILURE() << "the shell did not evaluate " << expression.toStdString() << ": "
                      << reply.errorMessage().toStdString();
        return {};
    }
    const QString json = reply.arguments().at(1).toString();
    if (!reply.arguments().at(0).toBool()) {
        ADD_FAILURE() << expression.toStdString() << " failed: " << json.toStdString();
        return {};
    }
    return QJsonDocument::fromJson(("[" + json + "]").toUtf8()).array().at(0);
}

QJsonValue evaluate(const std::string& expression)
{
    return evaluate(QString::fromStdString(expression));
}

// The windows of the process, as the shell sees them: minimised or not, in its order.
std::vector<bool> minimizedWindowsOf(pid_t pid)
{
    std::vector<bool> result;
    const QJsonValue states = evaluate("global.get_window_actors().map(a => a.meta_window)"
                                       ".filter(w => w.get_pid() === " +
                                       std::to_string(pid) + ").map(w => w.minimized)");
    for (const QJsonValue& state : states.toArray()) {
        result.push_back(state.toBool());
    }
    return result;
}

pid_t focusedProcess()
{
    return evaluate(QStringLiteral("global.display.focus_window ? global.display.focus_window.get_pid() : 0")).toInt();
}

// A key pressed and let go on the keyboard the session made inside the shell, which
// counts as the person's input.
void pressKey()
{
    evaluate(QStringLiteral("(() => { const { Clutter, GLib } = imports.gi;"
                            " const keyboard = globalThis.breloTestInput.keyboard;"
                            " keyboard.notify_keyval(GLib.get_monotonic_time(), Clutter.KEY_Shift_L,"
                            " Clutter.KeyState.PRESSED);"
                            " keyboard.notify_keyval(GLib.get_monotonic_time(), Clutter.KEY_Shift_L,"
                            " Clutter.KeyState.RELEASED);"
                            " return true; })()"));
}

// A window of the test process itself, standing in for Brelo's family window.
class OwnWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
};

class WindowStandIn : public AppWindow {
public:
    explicit WindowStandIn(OwnWindow& window) : m_window(window) {}
    std::string identifier() const override { return "family"; }
    void makeKeyAndOrderFront() override { m_window.show(); }

private:
    OwnWindow& m_window;
};

class GnomeDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "runs in tests/platform/linux/gnome/gnome-session";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    }

    // A desktop entry in the session's data home, once the shell knows it too.
    static void writeEntry(const std::string& id, const std::string& fields)
    {
        const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / (id + ".desktop")) << "[Desktop Entry]\nType=Application\nExec=/bin/true\n" << fields;
        ASSERT_TRUE(deliverUntil([&] {
            return evaluate("imports.gi.Shell.AppSystem.get_default().lookup_app('" + id + ".desktop') !== null")
                .toBool();
        })) << "the shell did not learn of "
            << id;
    }

    GnomeDesktop& desktop()
    {
        if (!m_desktop) {
            m_desktop = std::make_unique<GnomeDesktop>(QDBusConnection::sessionBus(), nullptr);
        }
        return *m_desktop;
    }

    // A program whose windows the shell shows; waits until they are on screen.
    std::unique_ptr<Spawned> open(std::vector<std::string> arguments)
    {
        auto process = std::make_unique<Spawned>(std::move(arguments));
        const auto line = process->readLine();
        EXPECT_TRUE(line.has_value()) << "the test window did not come up";
        return process;
    }

    std::unique_ptr<Spawned> openWayland(const std::string& appId, int windows = 1)
    {
        return open({BRELO_WAYLAND_TEST_WINDOW, "--app-id", appId, "--windows", std::to_string(windows)});
    }

    // The front application once it is the process's; nothing when it did not become so.
    AppHandle waitForFront(pid_t pid)
    {
        AppHandle front;
        const bool came = deliverUntil([&] {
            front = desktop().frontmostApplication();
            return front && front->processIdentifier() == pid;
        });
        return came ? front : nullptr;
    }

    // Brelo's window stand-in, on screen and in front: a window that maps after others
    // takes the focus from them.
    void showOwn(OwnWindow& own)
    {
        own.resize(400, 300);
        own.show();
        desktop().addWindow(std::make_shared<WindowStandIn>(own), {});
        ASSERT_TRUE(deliverUntil([] { return focusedProcess() == ::getpid(); })) << "the own window did not map";
    }

    std::unique_ptr<GnomeDesktop> m_desktop;
};

struct IdentityCase {
    const char* name;
    bool wayland;
    const char* id; // the Wayland app_id, or the X11 class
    const char* entryId;
    const char* entry;
    const char* identifier;
    const char* displayName;
};

class IdentityTest : public GnomeDesktopTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityTest, frontApplicationIsNamedAsTheShellMatchedIt)
{
    const IdentityCase& c = GetParam();
    if (c.entryId[0] != '\0') {
        writeEntry(c.entryId, c.entry);
    }
    const auto window =
        c.wayland ? openWayland(c.id) : open({BRELO_TEST_WINDOW, "--class", std::string(c.id) + "," + c.id});
    const AppHandle front = waitForFront(window->pid());
    ASSERT_TRUE(front) << "the window never came to the front";
    EXPECT_EQ(front->bundleIdentifier(), c.identifier);
    EXPECT_EQ(front->localizedName(), c.displayName);
    EXPECT_TRUE(front->isActive());
    EXPECT_FALSE(front->isTerminated());
}

INSTANTIATE_TEST_SUITE_P(
    GnomeDesktop, IdentityTest,
    ::testing::Values(IdentityCase{"aNativeWindowByItsDesktopEntry", true, "org.brelo.GnomeCalc", "org.brelo.GnomeCalc",
                                   "Name=Calculator\nName[zh_CN]=计算器\n", "org.brelo.GnomeCalc", "计算器"},
                      IdentityCase{"anXwaylandWindowByTheEntryOfItsClass", false, "brelo-x-editor", "org.brelo.XEditor",
                                   "Name=X Editor\nStartupWMClass=brelo-x-editor\n", "org.brelo.XEditor", "X Editor"},
                      IdentityCase{"aNativeWindowWithoutAnEntryByItsAppId", true, "org.brelo.NoEntry", "", "",
                                   "org.brelo.noentry", "org.brelo.NoEntry"},
                      IdentityCase{"aBrowserUnderTheIdentifierOfTheBrowserTables", true, "chromium", "chromium",
                                   "Name=Chromium Web Browser\n", "org.chromium.Chromium", "Chromium Web Browser"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(GnomeDesktopTest, aWindowOfAnEndedProcessIsNoLongerActive)
{
    auto window = openWayland("org.brelo.Ending");
    const AppHandle front = waitForFront(window->pid());
    ASSERT_TRUE(front);
    window.reset();
    EXPECT_TRUE(deliverUntil([&] { return front->isTerminated() && !front->isActive(); }));
}

TEST_F(GnomeDesktopTest, runningApplicationsGroupTheWindowsOfEachApplication)
{
    const auto two = openWayland("org.brelo.twowindows", 2);
    const auto one = openWayland("org.brelo.onewindow");
    ASSERT_TRUE(waitForFront(one->pid()));
    std::vector<AppHandle> apps;
    ASSERT_TRUE(deliverUntil([&] {
        apps = desktop().runningApplicationsWithBundleIdentifier("org.brelo.twowindows");
        return !apps.empty();
    }));
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps.front()->processIdentifier(), two->pid());
    EXPECT_EQ(apps.front()->activationPolicy(), ActivationPolicy::regular);
    EXPECT_FALSE(apps.front()->isActive());
    EXPECT_EQ(desktop().runningApplicationsWithBundleIdentifier("org.brelo.onewindow").size(), 1u);
}

TEST_F(GnomeDesktopTest, hidingMinimisesEveryWindowAndTheOwnWindowComesForward)
{
    OwnWindow own;
    showOwn(own);
    const auto other = openWayland("org.brelo.Forbidden", 2);
    const AppHandle front = waitForFront(other->pid());
    ASSERT_TRUE(front);

    front->hide();
    EXPECT_TRUE(deliverUntil([&] { return minimizedWindowsOf(other->pid()) == std::vector<bool>{true, true}; }));
    desktop().windows().front()->makeKeyAndOrderFront();
    EXPECT_TRUE(deliverUntil([] { return focusedProcess() == ::getpid(); })) << "the own window did not take the focus";
    EXPECT_TRUE(deliverUntil([&] {
        const auto now = desktop().frontmostApplication();
        return now && now->processIdentifier() == ::getpid();
    }));
}

TEST_F(GnomeDesktopTest, aBrowserTakingAnAddressIsKeptHiddenAndBehind)
{
    const std::string handOver = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/hand-over";
    ::setenv("BRELO_TEST_WINDOW_HANDOVER", handOver.c_str(), 1);
    OwnWindow own;
    showOwn(own);
    const auto browser =
        open({BRELO_TEST_WINDOW, "--class", "browser,Browser", "--take-addresses", "--forward-when-told"});
    const AppHandle app = waitForFront(browser->pid());
    ASSERT_TRUE(app);
    const auto location = app->bundleURL();
    ASSERT_TRUE(location);

    // What a site rule does: the address, hiding, the family window in front.
    desktop().openURL("about:blank", *location);
    app->hide();
    desktop().windows().front()->makeKeyAndOrderFront();
    EXPECT_EQ(browser->readLine(), "took about:blank");

    ASSERT_TRUE(deliverUntil([&] {
        return minimizedWindowsOf(browser->pid()) == std::vector<bool>{true} && focusedProcess() == ::getpid();
    }));

    // The browser then comes forward for the new tab, as a pager would bring it, which the
    // shell lets through; it is put back. The shell notes each change of the window.
    const std::string window = "global.get_window_actors().map(a => a.meta_window).find(w => w.get_pid() === " +
                               std::to_string(browser->pid()) + ")";
    evaluate("(() => { const w = " + window +
             "; globalThis.breloTestChanges = []; w.connect('notify::minimized', () => "
             "globalThis.breloTestChanges.push(w.minimized ? 'minimised' : 'restored')); return true; })()");
    ASSERT_TRUE(browser->write("\n"));
    EXPECT_TRUE(deliverUntil([&] {
        return evaluate(QStringLiteral("globalThis.breloTestChanges")).toArray().size() >= 2 &&
               minimizedWindowsOf(browser->pid()) == std::vector<bool>{true} && focusedProcess() == ::getpid();
    })) << "the browser stayed in front: "
        << QJsonDocument(evaluate(QStringLiteral("globalThis.breloTestChanges")).toArray()).toJson().constData();
    ::unsetenv("BRELO_TEST_WINDOW_HANDOVER");
}

TEST_F(GnomeDesktopTest, idleTimeGrowsWithoutInputAndStartsAgainWithIt)
{
    std::optional<double> idle;
    ASSERT_TRUE(deliverUntil([&] {
        idle = desktop().secondsSinceLastInput();
        return idle && *idle >= 1.5;
    })) << "the idle time did not grow";
    pressKey();
    EXPECT_TRUE(deliverUntil([&] {
        idle = desktop().secondsSinceLastInput();
        return idle && *idle < 1.0;
    })) << "the idle time did not start again";
}

TEST_F(GnomeDesktopTest, anExtensionSwitchedOffIsSwitchedOnAgain)
{
    const QString uuid = QString::fromLatin1(GnomeShell::scriptExtension);
    QDBusMessage off = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("DisableExtension"));
    off << uuid;
    ASSERT_EQ(QDBusConnection::sessionBus().call(off).type(), QDBusMessage::ReplyMessage);
    const auto window = openWayland("org.brelo.AfterSwitch");
    EXPECT_TRUE(waitForFront(window->pid())) << "the extension was not switched on again";
    EXPECT_EQ(desktop().reach(), DesktopReach::full);
}

// mutter draws no frames for its clients: Brelo draws its own title bar (so that Qt sets
// up no EGL for one of its own), unless the user has decided.
TEST(TitleBarOnGnome, isDrawnByTheApplicationUnlessTheUserDecided)
{
    {
        const test::ScopedVariable undecided("QT_WAYLAND_DISABLE_WINDOWDECORATION", nullptr);
        EXPECT_EQ(titleBarChoice(), TitleBar::application);
        const test::ScopedVariable onX11("QT_QPA_PLATFORM", "xcb");
        EXPECT_EQ(titleBarChoice(), TitleBar::qt);
    }
    const test::ScopedVariable decided("QT_WAYLAND_DISABLE_WINDOWDECORATION", "0");
    EXPECT_EQ(titleBarChoice(), TitleBar::qt);
}

// One application for the whole executable, made before the first test (not for the
// listing of the tests): the test's own window is a native Wayland one, as Brelo's is.
class WaylandApplication : public ::testing::Environment {
public:
    void SetUp() override { m_application = std::make_unique<QGuiApplication>(m_argc, m_argv); }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[20] = "test-gnome-desktop";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QGuiApplication> m_application;
};

const ::testing::Environment* const application = ::testing::AddGlobalTestEnvironment(new WaylandApplication);

} // namespace
} // namespace brelo
