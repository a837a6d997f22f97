// The wlroots desktop against the real sway, headless (tests/platform/linux/wlroots/
// sway-session): windows of test processes, native Wayland ones and X11 ones under
// Xwayland, desktop entries in the session's data home, and sway's IPC (through swaymsg)
// as the independent observer and the source of input.
#include "platform/linux/wlroots/WlrootsDesktop.h"
#include "platform/linux/DesktopChoice.h"
#include "tests/platform/linux/Spawned.h"
#include "tests/platform/linux/TempFolder.h"
#include "tests/support/DeliverUntil.h"
#include "tests/support/ScopedVariable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

namespace brelo {
namespace {

using test::deliverUntil;
using test::ScopedVariable;
using test::Spawned;
using test::TempFolder;

// What swaymsg answers, as JSON; fails the test when it does not answer in time.
nlohmann::json swaymsg(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-r")} + arguments);
    if (!process.waitForFinished(5000)) {
        ADD_FAILURE() << "swaymsg " << arguments.join(' ').toStdString() << " did not answer within 5 s";
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return nlohmann::json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
}

// Every window of sway's tree with the name of the workspace that holds it.
void visit(const nlohmann::json& node, const std::string& workspace,
           const std::function<void(const nlohmann::json&, const std::string&)>& found)
{
    const std::string here = node.value("type", "") == "workspace" ? node.value("name", "") : workspace;
    if (node.contains("pid")) {
        found(node, here);
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const auto& child : node.value(children, nlohmann::json::array())) {
            visit(child, here, found);
        }
    }
}

// The workspaces of the process's windows, in sway's order.
std::vector<std::string> workspacesOf(pid_t pid)
{
    std::vector<std::string> result;
    visit(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")}), "",
          [&](const nlohmann::json& window, const std::string& workspace) {
              if (window.value("pid", 0) == pid) {
                  result.push_back(workspace);
              }
          });
    return result;
}

pid_t focusedProcess()
{
    pid_t pid = 0;
    visit(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")}), "",
          [&](const nlohmann::json& window, const std::string&) {
              if (window.value("focused", false)) {
                  pid = window.value("pid", 0);
              }
          });
    return pid;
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

class WlrootsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "runs in tests/platform/linux/wlroots/sway-session";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
        auto windows = WlrootsWindows::open(WaylandConnection::open(std::getenv("WAYLAND_DISPLAY")), SwayIpc::open());
        ASSERT_TRUE(windows) << "sway offers no foreign toplevels";
        m_desktop = std::make_unique<WlrootsDesktop>(std::move(windows), nullptr);
    }

    static void writeEntry(const std::string& id, const std::string& fields)
    {
        const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / (id + ".desktop")) << "[Desktop Entry]\nType=Application\nExec=/bin/true\n" << fields;
    }

    // A program whose windows sway shows; waits until they are on screen.
    static std::unique_ptr<Spawned> open(std::vector<std::string> arguments)
    {
        auto process = std::make_unique<Spawned>(std::move(arguments));
        EXPECT_TRUE(process->readLine().has_value()) << "the test window did not come up";
        return process;
    }

    static std::unique_ptr<Spawned> openWayland(const std::string& appId, int windows = 1)
    {
        return open({BRELO_WAYLAND_TEST_WINDOW, "--app-id", appId, "--windows", std::to_string(windows)});
    }

    // The front application once it is the one with the identifier.
    AppHandle waitForFront(const std::string& identifier)
    {
        AppHandle front;
        const bool came = deliverUntil([&] {
            front = m_desktop->frontmostApplication();
            return front && front->bundleIdentifier() == identifier;
        });
        return came ? front : nullptr;
    }

    // Brelo's window stand-in, on screen and in front: sway focuses a window that maps.
    void showOwn(OwnWindow& own)
    {
        own.resize(400, 300);
        own.show();
        m_desktop->addWindow(std::make_shared<WindowStandIn>(own), {});
        ASSERT_TRUE(deliverUntil([] { return focusedProcess() == ::getpid(); })) << "the own window did not map";
    }

    std::unique_ptr<WlrootsDesktop> m_desktop;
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

// Named in the test's output by its name, not by its bytes.
void PrintTo(const IdentityCase& c, std::ostream* out)
{
    *out << c.name;
}

class IdentityTest : public WlrootsDesktopTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityTest, frontApplicationIsNamedByTheEntryOfItsAppId)
{
    const IdentityCase& c = GetParam();
    if (c.entryId[0] != '\0') {
        writeEntry(c.entryId, c.entry);
    }
    const auto window =
        c.wayland ? openWayland(c.id) : open({BRELO_TEST_WINDOW, "--class", std::string(c.id) + "," + c.id});
    const AppHandle front = waitForFront(c.identifier);
    ASSERT_TRUE(front) << "the window never came to the front";
    EXPECT_EQ(front->localizedName(), c.displayName);
    EXPECT_TRUE(front->isActive());
    EXPECT_FALSE(front->isTerminated());
    EXPECT_EQ(m_desktop->reach(), DesktopReach::full);
}

INSTANTIATE_TEST_SUITE_P(
    WlrootsDesktop, IdentityTest,
    ::testing::Values(IdentityCase{"aNativeWindowByItsDesktopEntry", true, "org.brelo.SwayCalc", "org.brelo.SwayCalc",
                                   "Name=Calculator\nName[zh_CN]=计算器\n", "org.brelo.SwayCalc", "计算器"},
                      IdentityCase{"anXwaylandWindowByTheEntryOfItsClass", false, "brelo-x-editor", "org.brelo.XEditor",
                                   "Name=X Editor\nStartupWMClass=brelo-x-editor\n", "org.brelo.XEditor", "X Editor"},
                      IdentityCase{"aNativeWindowWithoutAnEntryByItsAppId", true, "org.brelo.NoEntry", "", "",
                                   "org.brelo.noentry", "org.brelo.NoEntry"},
                      IdentityCase{"aBrowserUnderTheIdentifierOfTheBrowserTables", true, "chromium", "chromium",
                                   "Name=Chromium Web Browser\n", "org.chromium.Chromium", "Chromium Web Browser"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(WlrootsDesktopTest, anApplicationWhoseWindowsAreGoneHasEnded)
{
    auto window = openWayland("org.brelo.Ending");
    const AppHandle front = waitForFront("org.brelo.ending");
    ASSERT_TRUE(front);
    window.reset();
    EXPECT_TRUE(deliverUntil([&] { return front->isTerminated() && !front->isActive(); }));
    EXPECT_FALSE(m_desktop->frontmostApplication() && m_desktop->frontmostApplication()->isTerminated());
}

TEST_F(WlrootsDesktopTest, runningApplicationsGroupTheWindowsOfEachApplication)
{
    const auto two = openWayland("org.brelo.twowindows", 2);
    const auto one = openWayland("org.brelo.onewindow");
    ASSERT_TRUE(waitForFront("org.brelo.onewindow"));
    const auto apps = m_desktop->runningApplicationsWithBundleIdentifier("org.brelo.twowindows");
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps.front()->activationPolicy(), ActivationPolicy::regular);
    EXPECT_FALSE(apps.front()->isActive());
    EXPECT_EQ(m_desktop->runningApplicationsWithBundleIdentifier("org.brelo.onewindow").size(), 1u);
}

TEST_F(WlrootsDesktopTest, hidingMovesEveryWindowToTheScratchpadAndTheOwnWindowComesForward)
{
    OwnWindow own;
    showOwn(own);
    const auto wayland = openWayland("org.brelo.Forbidden", 2);
    const auto x11 = open({BRELO_TEST_WINDOW, "--class", "org.brelo.Forbidden,org.brelo.Forbidden"});
    const AppHandle front = waitForFront("org.brelo.forbidden");
    ASSERT_TRUE(front);
    const auto bystander = openWayland("org.brelo.Bystander");
    ASSERT_TRUE(waitForFront("org.brelo.bystander"));

    front->hide();
    EXPECT_TRUE(deliverUntil([&] {
        return workspacesOf(wayland->pid()) == std::vector<std::string>{"__i3_scratch", "__i3_scratch"} &&
               workspacesOf(x11->pid()) == std::vector<std::string>{"__i3_scratch"};
    })) << "the windows were not all hidden";
    EXPECT_EQ(workspacesOf(bystander->pid()), std::vector<std::string>{"1"});

    m_desktop->windows().front()->makeKeyAndOrderFront();
    EXPECT_TRUE(deliverUntil([] { return focusedProcess() == ::getpid(); })) << "the own window did not take the focus";
}

TEST_F(WlrootsDesktopTest, aBrowserTakingAnAddressIsKeptHiddenAndBehind)
{
    const std::string handOver = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/hand-over";
    const ScopedVariable handOverPipe("BRELO_TEST_WINDOW_HANDOVER", handOver.c_str());
    // Without a process to go by, the browser is reached through its entry's Exec line.
    const std::filesystem::path entry =
        std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications" / "org.brelo.Browser.desktop";
    std::filesystem::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Browser\nStartupWMClass=Browser\n"
                            "Exec=" BRELO_TEST_WINDOW " %u\n";
    OwnWindow own;
    showOwn(own);
    const auto browser =
        open({BRELO_TEST_WINDOW, "--class", "browser,Browser", "--take-addresses", "--forward-when-told"});
    const AppHandle app = waitForFront("org.brelo.Browser");
    ASSERT_TRUE(app);
    const auto location = app->bundleURL();
    ASSERT_EQ(location, entry.string());
    // What the compositor tells a second client: whether the browser ever came forward.
    auto observer = WlrootsWindows::open(WaylandConnection::open(std::getenv("WAYLAND_DISPLAY")), nullptr);
    ASSERT_TRUE(observer);
    bool cameForward = false;
    observer->onChanged([&] {
        for (const auto& [toplevel, identity] : observer->listed()) {
            cameForward = cameForward || (toplevel.activated && identity.identifier == "org.brelo.Browser");
        }
    });

    // The address, and the family window in front. (sway lets no window out of its
    // scratchpad by the window's own asking, so the browser is left where it is: the hold
    // must hide it once it comes forward.)
    m_desktop->openURL("about:blank", *location);
    m_desktop->windows().front()->makeKeyAndOrderFront();
    EXPECT_EQ(browser->readLine(), "took about:blank");
    ASSERT_TRUE(deliverUntil([&] { return focusedProcess() == ::getpid(); }));

    // The browser then asks to come forward for the new tab, which this sway lets through;
    // it is put away.
    cameForward = false;
    ASSERT_TRUE(browser->write("\n"));
    EXPECT_TRUE(deliverUntil([&] {
        return cameForward && workspacesOf(browser->pid()) == std::vector<std::string>{"__i3_scratch"} &&
               focusedProcess() == ::getpid();
    })) << "the browser "
        << (cameForward ? "stayed in front" : "never came forward");
}

TEST_F(WlrootsDesktopTest, idleTimeGrowsWithoutInputAndStartsAgainWithIt)
{
    std::optional<double> idle;
    ASSERT_TRUE(deliverUntil([&] {
        idle = m_desktop->secondsSinceLastInput();
        return idle && *idle >= 1.5;
    })) << "the idle time did not grow";
    swaymsg({QStringLiteral("seat"), QStringLiteral("seat0"), QStringLiteral("cursor"), QStringLiteral("move"),
             QStringLiteral("5"), QStringLiteral("5")});
    EXPECT_TRUE(deliverUntil([&] {
        idle = m_desktop->secondsSinceLastInput();
        return idle && *idle < 1.0;
    })) << "the idle time did not start again";
}

// A second sway of the test's own, which the test can end: the desktop must then answer
// like one that cannot tell, and say so.
TEST(WlrootsDesktopWhenTheCompositorEnds, reportsNoApplicationsNoIdleTimeAndNoReach)
{
    const TempFolder folder;
    const auto config = folder.path() / "sway.config";
    // sway runs the exec line once it is up; its output is sway's, read here.
    std::ofstream(config) << "xwayland disable\nexec printf '%s\\n' \"$WAYLAND_DISPLAY\"\n";
    const ScopedVariable backends("WLR_BACKENDS", "headless");
    const ScopedVariable renderer("WLR_RENDERER", "pixman");
    const ScopedVariable noDevices("WLR_LIBINPUT_NO_DEVICES", "1");
    auto sway = std::make_unique<Spawned>(std::vector<std::string>{"sway", "-c", config.string()});
    const auto display = sway->readLine();
    ASSERT_TRUE(display && !display->empty()) << "the second sway did not come up";
    const ScopedVariable wayland("WAYLAND_DISPLAY", display->c_str());
    const ScopedVariable noIpc("SWAYSOCK", nullptr);
    auto windows = WlrootsWindows::open(WaylandConnection::open(std::getenv("WAYLAND_DISPLAY")), SwayIpc::open());
    ASSERT_TRUE(windows);
    WlrootsDesktop desktop(std::move(windows), nullptr);
    ASSERT_EQ(desktop.reach(), DesktopReach::full);
    int told = 0;
    const auto token = desktop.observeReach([&] { ++told; });

    sway.reset();

    EXPECT_TRUE(deliverUntil([&] { return desktop.reach() == DesktopReach::none; }));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(desktop.frontmostApplication(), nullptr);
    EXPECT_TRUE(desktop.runningApplications().empty());
    EXPECT_EQ(desktop.secondsSinceLastInput(), std::nullopt);
    desktop.activateIgnoringOtherApps();
}

// weston lists no windows to its clients: the desktop is the one that can only ask the
// accessibility bus (where nothing here claims the focus), and nothing is made up.
TEST(WlrootsDesktopOnAnotherCompositor, isNotTakenWhereTheCompositorListsNoWindows)
{
    const std::string socket = "brelo-weston-" + std::to_string(::getpid());
    const Spawned weston({"weston", "--backend=headless-backend.so", "--socket=" + socket});
    const auto path = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / socket;
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(path); })) << "weston did not come up";
    const ScopedVariable noIpc("SWAYSOCK", nullptr);

    const auto desktop =
        openDesktop(SessionFacts{"wayland", socket, "", "weston", false, ""}, QDBusConnection::sessionBus(), nullptr);

    EXPECT_FALSE(desktop->canHide());
    EXPECT_EQ(desktop->frontmostApplication(), nullptr);
}

// sway draws the frames of its windows: Brelo's title bar is left to it (so that Qt sets
// up no EGL for one of its own), unless the user has decided.
TEST(TitleBarOnSway, isLeftToTheCompositorUnlessTheUserDecided)
{
    {
        const ScopedVariable undecided("QT_WAYLAND_DISABLE_WINDOWDECORATION", nullptr);
        EXPECT_EQ(titleBarChoice(), TitleBar::compositor);
        const ScopedVariable onX11("QT_QPA_PLATFORM", "xcb");
        EXPECT_EQ(titleBarChoice(), TitleBar::qt);
    }
    const ScopedVariable decided("QT_WAYLAND_DISABLE_WINDOWDECORATION", "0");
    EXPECT_EQ(titleBarChoice(), TitleBar::qt);
}

// One application for the whole executable, made before the first test (not for the
// listing of the tests): the test's own window is a native Wayland one, as Brelo's is.
class WaylandApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        QGuiApplication::setDesktopFileName(QStringLiteral("org.brelo.WlrootsTest"));
        m_application = std::make_unique<QGuiApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[20] = "test-wlroots";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QGuiApplication> m_application;
};

const ::testing::Environment* const application = ::testing::AddGlobalTestEnvironment(new WaylandApplication);

} // namespace
} // namespace brelo
