// The X11 desktop against a real X server and window manager (tests/platform/linux/
// desktop-session), with windows of test processes and desktop entries in a
// temporary data home.
#include "platform/linux/x11/X11Desktop.h"
#include "platform/linux/x11/ForwardHold.h"
#include "tests/platform/linux/Spawned.h"
#include "tests/platform/linux/TempFolder.h"
#include "tests/support/ScopedVariable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xcb/xcb_icccm.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>

namespace brelo {
namespace {

using test::ScopedVariable;
using test::Spawned;
using test::TempFolder;
using test::waitUntil;

// The windows of one test process.
struct TestWindows {
    std::unique_ptr<Spawned> process;
    std::vector<XWindow> windows;
};

class X11DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on the display of tests/platform/linux/desktop-session";
        std::filesystem::create_directories(m_folder.path() / "home/applications");
        std::filesystem::create_directories(m_folder.path() / "system/applications");
    }

    void writeEntry(const std::string& file, const std::string& fields)
    {
        std::ofstream(m_folder.path() / "home/applications" / file) << "[Desktop Entry]\nType=Application\n"
                                                                    << "Exec=/bin/true\n"
                                                                    << fields;
    }

    // Made on first use, after the test has written its entries.
    X11Desktop& desktop()
    {
        if (!m_desktop) {
            m_desktop = std::make_unique<X11Desktop>(nullptr);
        }
        return *m_desktop;
    }

    TestWindows open(std::vector<std::string> options)
    {
        options.insert(options.begin(), BRELO_TEST_WINDOW);
        TestWindows result{std::make_unique<Spawned>(options), {}};
        const auto line = result.process->readLine();
        if (!line) {
            ADD_FAILURE() << "the test window did not come up";
            return result;
        }
        std::istringstream ids(*line);
        for (XWindow id = 0; ids >> id;) {
            result.windows.push_back(id);
        }
        return result;
    }

    static void run(std::vector<std::string> command)
    {
        Spawned tool(std::move(command));
        ASSERT_EQ(tool.wait(), 0);
    }

    static void activate(XWindow window) { run({"xdotool", "windowactivate", "--sync", std::to_string(window)}); }

    AppHandle waitForFront(pid_t pid)
    {
        AppHandle front;
        waitUntil([&] {
            front = desktop().frontmostApplication();
            return front && front->processIdentifier() == pid;
        });
        return front;
    }

    AppHandle onlyApplication(std::string_view identifier)
    {
        const auto apps = desktop().runningApplicationsWithBundleIdentifier(identifier);
        EXPECT_EQ(apps.size(), 1u) << identifier;
        return apps.empty() ? nullptr : apps.front();
    }

    TempFolder m_folder;
    ScopedVariable m_dataHome{"XDG_DATA_HOME", (m_folder.path() / "home").c_str()};
    ScopedVariable m_dataDirs{"XDG_DATA_DIRS", (m_folder.path() / "system").c_str()};
    ScopedVariable m_lang{"LANG", "zh_CN.UTF-8"};
    ScopedVariable m_language{"LANGUAGE", nullptr};
    ScopedVariable m_all{"LC_ALL", nullptr};
    ScopedVariable m_messages{"LC_MESSAGES", nullptr};
    std::unique_ptr<X11Desktop> m_desktop;
};

struct IdentityCase {
    const char* name;
    std::vector<std::string> window;
    const char* entryFile;
    const char* entry;
    const char* identifier;
    const char* displayName;
    bool launchedByEntry; // the window's entry is found
};

class IdentityTest : public X11DesktopTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityTest, frontApplicationIsNamedAsTheDesktopNamesIt)
{
    const IdentityCase& c = GetParam();
    writeEntry(c.entryFile, c.entry);
    // Every window claims to be process 1; the server knows better.
    auto options = c.window;
    options.insert(options.end(), {"--net-wm-pid", "1"});
    auto window = open(options);
    ASSERT_FALSE(window.windows.empty());
    activate(window.windows.front());

    const AppHandle front = waitForFront(window.process->pid());
    ASSERT_TRUE(front) << "the test window never came to the front with its own process id";
    EXPECT_EQ(front->bundleIdentifier(), c.identifier);
    EXPECT_EQ(front->localizedName(), c.displayName);
    EXPECT_TRUE(front->isActive());
    // The entry's Exec line reaches the application whatever its packaging; without an
    // entry its program is run.
    EXPECT_EQ(front->bundleURL(), c.launchedByEntry ? (m_folder.path() / "home/applications" / c.entryFile).string()
                                                    : std::filesystem::canonical(BRELO_TEST_WINDOW).string());
    EXPECT_FALSE(front->isTerminated());
}

INSTANTIATE_TEST_SUITE_P(EachSource, IdentityTest,
                         ::testing::Values(IdentityCase{"GtkApplicationIdNamesTheEntry",
                                                        {"--class", "editor,Editor", "--gtk-id", "org.example.Editor"},
                                                        "org.example.Editor.desktop",
                                                        "Name=Editor\nName[zh_CN]=编辑器\n",
                                                        "org.example.Editor",
                                                        "编辑器",
                                                        true},
                                           IdentityCase{"GtkApplicationIdWithoutAnEntry",
                                                        {"--class", "maps,Maps", "--gtk-id", "org.example.Maps"},
                                                        "unrelated.desktop",
                                                        "Name=Unrelated\n",
                                                        "org.example.Maps",
                                                        "Maps",
                                                        false},
                                           IdentityCase{
                                               "StartupWmClassMatchesTheClass",
                                               {"--class", "navigator,Browser-bin"},
                                               "com.example.Browser.desktop",
                                               "Name=Browser\nName[fr]=Navigateur\nStartupWMClass=Browser-bin\n",
                                               "com.example.Browser",
                                               "Browser",
                                               true},
                                           IdentityCase{"BrowserEntryGoesByTheBrowserIdentifier",
                                                        {"--class", "chromium,Chromium"},
                                                        "chromium.desktop",
                                                        "Name=Chromium Web Browser\nStartupWMClass=chromium\n",
                                                        "org.chromium.Chromium",
                                                        "Chromium Web Browser",
                                                        true},
                                           IdentityCase{"EntryNamedAfterTheClassInAnyCase",
                                                        {"--class", "viewer,Viewer"},
                                                        "viewer.desktop",
                                                        "Name=Viewer\nName[zh]=查看器\n",
                                                        "viewer",
                                                        "查看器",
                                                        true},
                                           IdentityCase{"ClassWithoutAnyEntry",
                                                        {"--class", "lonely,Lonely"},
                                                        "other.desktop",
                                                        "Name=Other\n",
                                                        "lonely",
                                                        "Lonely",
                                                        false},
                                           IdentityCase{"ClassOutsideThePatternMadeIntoAnIdentifier",
                                                        {"--class", "my app,My App/2 测试"},
                                                        "other.desktop",
                                                        "Name=Other\n",
                                                        "my-app-2---",
                                                        "My App/2 测试",
                                                        false},
                                           IdentityCase{"BrowserWithoutAnEntryByItsClass",
                                                        {"--class", "google-chrome,Google-chrome"},
                                                        "other.desktop",
                                                        "Name=Other\n",
                                                        "com.google.Chrome",
                                                        "Google-chrome",
                                                        false}),
                         [](const auto& row) { return std::string(row.param.name); });

struct PolicyCase {
    const char* name;
    std::vector<std::string> window;
    ActivationPolicy policy;
};

class PolicyTest : public X11DesktopTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyTest, onlyNormalWindowsOnTheTaskbarMakeARegularApplication)
{
    auto options = GetParam().window;
    options.insert(options.end(), {"--class", "tool,Tool"});
    auto window = open(options);
    ASSERT_FALSE(window.windows.empty());
    const AppHandle app = onlyApplication("tool");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->activationPolicy(), GetParam().policy);
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, PolicyTest,
    ::testing::Values(PolicyCase{"NormalWindow", {}, ActivationPolicy::regular},
                      PolicyCase{"SkipsTheTaskbar", {"--skip-taskbar"}, ActivationPolicy::accessory},
                      PolicyCase{"UtilityWindow", {"--type", "utility"}, ActivationPolicy::accessory}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(X11DesktopTest, runningApplicationsAreOnePerProcessAndIdentifier)
{
    auto first = open({"--class", "same,Same", "--windows", "2"});
    auto second = open({"--class", "same,Same"});
    auto other = open({"--class", "other,Other"});
    ASSERT_EQ(first.windows.size(), 2u);

    const auto all = desktop().runningApplications();
    std::multiset<std::string> identifiers;
    for (const auto& app : all) {
        identifiers.insert(app->bundleIdentifier().value_or(""));
    }
    EXPECT_EQ(identifiers, (std::multiset<std::string>{"same", "same", "other"}));

    const auto same = desktop().runningApplicationsWithBundleIdentifier("same");
    std::set<std::int32_t> pids;
    for (const auto& app : same) {
        pids.insert(app->processIdentifier());
    }
    EXPECT_EQ(pids, (std::set<std::int32_t>{first.process->pid(), second.process->pid()}));

    activate(other.windows.front());
    ASSERT_TRUE(waitForFront(other.process->pid()));
    EXPECT_TRUE(onlyApplication("other")->isActive());
    for (const auto& app : same) {
        EXPECT_FALSE(app->isActive());
    }
}

TEST_F(X11DesktopTest, hideIconifiesEveryWindowOfTheApplicationOnly)
{
    auto hidden = open({"--class", "hidden,Hidden", "--windows", "2"});
    auto kept = open({"--class", "kept,Kept"});
    ASSERT_EQ(hidden.windows.size(), 2u);
    const AppHandle app = onlyApplication("hidden");
    ASSERT_TRUE(app);

    app->hide();

    auto observer = XcbConnection::open();
    ASSERT_TRUE(observer);
    for (XWindow window : hidden.windows) {
        EXPECT_TRUE(waitUntil([&] { return observer->wmState(window) == XCB_ICCCM_WM_STATE_ICONIC; }))
            << "window " << window << " was not iconified";
    }
    EXPECT_EQ(observer->wmState(kept.windows.front()), XCB_ICCCM_WM_STATE_NORMAL);
    // An iconified application still runs as an ordinary one.
    EXPECT_EQ(app->activationPolicy(), ActivationPolicy::regular);
}

TEST_F(X11DesktopTest, idleTimeGrowsUntilTheNextInput)
{
    const auto start = desktop().secondsSinceLastInput();
    ASSERT_TRUE(start);
    EXPECT_TRUE(waitUntil([&] { return desktop().secondsSinceLastInput().value_or(0) > *start + 0.3; }));
    const double before = desktop().secondsSinceLastInput().value_or(0);

    run({"xdotool", "mousemove_relative", "--", "5", "5"});

    // The input comes back as the server's alarm, an event a moment after the request.
    EXPECT_TRUE(waitUntil([&] {
        const auto after = desktop().secondsSinceLastInput();
        return after && *after < before;
    }));
}

// The idle time comes from the server's IDLETIME alarms, not from a question on each read:
// while another client holds the server grabbed (which would hold up any request), it
// still grows, and real input still restarts it.
TEST_F(X11DesktopTest, idleTimeGrowsWithoutAskingTheServer)
{
    ASSERT_TRUE(waitUntil([&] { return desktop().secondsSinceLastInput().value_or(0) >= 1.2; }))
        << "the input never read as left alone for a second";
    const double before = desktop().secondsSinceLastInput().value_or(0);
    {
        std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> grabber(xcb_connect(nullptr, nullptr),
                                                                               xcb_disconnect);
        ASSERT_EQ(xcb_connection_has_error(grabber.get()), 0);
        xcb_grab_server(grabber.get());
        // The reply comes once the grab holds.
        std::free(xcb_get_input_focus_reply(grabber.get(), xcb_get_input_focus(grabber.get()), nullptr));
        auto grown = std::async(std::launch::async, [&] {
            return waitUntil([&] { return desktop().secondsSinceLastInput().value_or(0) > before + 0.3; },
                             std::chrono::seconds(5));
        });
        const bool answered = grown.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // Disconnecting ends the grab, which lets a read that waits on the server finish.
        grabber.reset();
        EXPECT_TRUE(answered) << "reading the idle time waited on the grabbed server";
        EXPECT_TRUE(grown.get()) << "the idle time did not grow";
    }
    run({"xdotool", "mousemove_relative", "--", "5", "5"});
    EXPECT_TRUE(waitUntil([&] { return desktop().secondsSinceLastInput().value_or(1) < 1; }))
        << "input did not restart the idle time";
    EXPECT_TRUE(waitUntil([&] { return desktop().secondsSinceLastInput().value_or(0) >= 1; }))
        << "the idle time did not grow again after the input";
}

// A locker that tells neither logind nor a screen saver's listeners (i3lock, from
// Debian), and the server's own screen saver.
TEST_F(X11DesktopTest, aScreenLockerThatTellsNobodyLocksTheSession)
{
    const auto locked = [&] {
        const SessionDictionary* session = desktop().sessionDictionary();
        const auto found = session ? session->find(sessionScreenIsLocked) : SessionDictionary::const_iterator();
        return session && found != session->end() && std::get<bool>(found->second);
    };
    ASSERT_FALSE(locked());
    {
        Spawned locker({"i3lock", "--nofork"});
        EXPECT_TRUE(waitUntil(locked)) << "i3lock did not read as locked";
    }
    EXPECT_TRUE(waitUntil([&] { return !locked(); })) << "the screen still reads as locked once i3lock ended";
    // The server's own screen saver, made to start at once.
    run({"xset", "s", "activate"});
    EXPECT_TRUE(waitUntil(locked)) << "the server's screen saver did not read as locked";
    run({"xset", "s", "reset"});
    EXPECT_TRUE(waitUntil([&] { return !locked(); }));
}

TEST_F(X11DesktopTest, anApplicationWhoseProcessEndedIsTerminatedAndKeepsItsAnswers)
{
    auto window = open({"--class", "brief,Brief"});
    ASSERT_FALSE(window.windows.empty());
    const AppHandle app = onlyApplication("brief");
    ASSERT_TRUE(app);
    const auto location = app->bundleURL();
    ASSERT_TRUE(location);
    EXPECT_EQ(app->activationPolicy(), ActivationPolicy::regular);
    EXPECT_FALSE(app->isTerminated());

    window.process->closeInput();
    window.process->wait();

    EXPECT_TRUE(app->isTerminated());
    EXPECT_FALSE(app->isActive());
    EXPECT_EQ(app->bundleIdentifier(), "brief");
    EXPECT_EQ(app->bundleURL(), location);
    EXPECT_EQ(app->activationPolicy(), ActivationPolicy::regular);
}

TEST_F(X11DesktopTest, aWindowIdGivenAgainBelongsToTheNewProcess)
{
    auto first = open({"--class", "again,Again"});
    ASSERT_FALSE(first.windows.empty());
    activate(first.windows.front());
    ASSERT_TRUE(waitForFront(first.process->pid()));
    // Closed and opened again before the desktop looks: the list reads the same.
    first.process->closeInput();
    first.process->wait();
    auto observer = XcbConnection::open();
    ASSERT_TRUE(observer);
    ASSERT_TRUE(waitUntil([&] { return observer->clientList().empty(); }));
    observer.reset();
    // The server hands the freed ids to the next client.
    auto second = open({"--class", "again,Again"});
    ASSERT_FALSE(second.windows.empty());
    ASSERT_EQ(second.windows.front(), first.windows.front()) << "the server did not reuse the id";
    activate(second.windows.front());
    const AppHandle front = waitForFront(second.process->pid());
    ASSERT_TRUE(front);
    EXPECT_TRUE(front->isActive());
    EXPECT_FALSE(front->isTerminated());
}

// One of this application's windows for the controller; counts the toolkit's part.
class CountingWindow : public AppWindow {
public:
    std::string identifier() const override { return "family"; }
    void makeKeyAndOrderFront() override { ++m_fronts; }
    int fronts() const { return m_fronts; }

private:
    int m_fronts = 0;
};

// A mapped window of this very process, as the toolkit would make it.
class OwnWindow {
public:
    OwnWindow() : m_connection(xcb_connect(nullptr, nullptr))
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const char wmClass[] = "brelo\0Brelo";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wmClass, wmClass);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    ~OwnWindow() { xcb_disconnect(m_connection); }
    XWindow id() const { return m_window; }

    xcb_connection_t* connection() const { return m_connection; }

    // Makes it (or another window) the active window as a window manager would, where
    // none runs.
    void claimActive() { claimActive(m_window); }
    void claimActive(xcb_window_t window)
    {
        const std::string name = "_NET_ACTIVE_WINDOW";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                nullptr),
            &std::free);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_WINDOW, 32, 1,
                            &window);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
};

TEST_F(X11DesktopTest, ownWindowComesForwardAndActive)
{
    auto family = open({"--class", "brelo,Brelo"});
    auto other = open({"--class", "other,Other"});
    auto window = std::make_shared<CountingWindow>();
    const XWindow familyWindow = family.windows.front();
    desktop().addWindow(window, [familyWindow] { return familyWindow; });
    activate(other.windows.front());
    ASSERT_TRUE(waitForFront(other.process->pid()));

    const auto windows = desktop().windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front()->identifier(), "family");
    windows.front()->makeKeyAndOrderFront();

    EXPECT_EQ(window->fronts(), 1);
    EXPECT_TRUE(waitForFront(family.process->pid()));

    activate(other.windows.front());
    ASSERT_TRUE(waitForFront(other.process->pid()));
    desktop().activateIgnoringOtherApps();
    EXPECT_TRUE(waitForFront(family.process->pid()));
}

TEST_F(X11DesktopTest, anApplicationTakingAnAddressStaysHiddenAndBehind)
{
    const ScopedVariable handOver("BRELO_TEST_WINDOW_HANDOVER", (m_folder.path() / "hand-over").c_str());
    auto browser = open({"--class", "browser,Browser", "--take-addresses"});
    auto other = open({"--class", "other,Other"});
    ASSERT_FALSE(browser.windows.empty());
    ASSERT_FALSE(other.windows.empty());
    const XWindow shown = browser.windows.front();
    activate(shown);
    const AppHandle app = waitForFront(browser.process->pid());
    ASSERT_TRUE(app);
    const auto location = app->bundleURL();
    ASSERT_TRUE(location);
    auto observer = XcbConnection::open();
    ASSERT_TRUE(observer);
    const XWindow family = other.windows.front();
    desktop().addWindow(std::make_shared<CountingWindow>(), [family] { return family; });

    // What a site rule does: the address, hiding, the family window in front.
    desktop().openURL("about:blank", *location);
    app->hide();
    desktop().windows().front()->makeKeyAndOrderFront();

    // The browser restores itself for the new tab, and is put back.
    EXPECT_EQ(browser.process->readLine(), "took about:blank");
    EXPECT_EQ(browser.process->readLine(), "shown");
    EXPECT_TRUE(waitUntil([&] {
        const auto front = desktop().frontmostApplication();
        return front && front->processIdentifier() != browser.process->pid() &&
               observer->wmState(shown) == XCB_ICCCM_WM_STATE_ICONIC && observer->activeWindow() == family;
    }));
}

TEST_F(X11DesktopTest, theHoldEndsSoonAfterTheHandOverAndNeverLasts)
{
    auto window = open({"--class", "held,Held"});
    ASSERT_FALSE(window.windows.empty());
    auto connection = XcbConnection::open();
    ASSERT_TRUE(connection);
    const struct {
        const char* what;
        double ended; // 0: the hand-over still runs
        double after;
        bool held;
    } cases[] = {
        {"while the hand-over runs", 0.0, 9.9, true},
        {"never for long", 0.0, HandOver::longest, false},
        {"shortly after the hand-over", 102.0, 2.0 + HandOver::afterEnd - 0.1, true},
        {"a little after the hand-over", 102.0, 2.0 + HandOver::afterEnd, false},
        {"never for long, however late the hand-over ends", 109.5, HandOver::longest, false},
    };
    for (const auto& c : cases) {
        const auto ended = std::make_shared<std::atomic<double>>(c.ended);
        ForwardHold hold(*connection, window.windows, ended, 100.0);
        EXPECT_EQ(hold.observe({}, 100.0 + c.after), c.held) << c.what;
    }
}

TEST_F(X11DesktopTest, withoutItsIdThisProcessesWindowComesForward)
{
    const OwnWindow own;
    auto observer = XcbConnection::open();
    ASSERT_TRUE(observer);
    ASSERT_TRUE(waitUntil([&] { return observer->wmState(own.id()) == XCB_ICCCM_WM_STATE_NORMAL; }));
    auto other = open({"--class", "other,Other"});
    desktop().addWindow(std::make_shared<CountingWindow>(), {});
    activate(other.windows.front());
    ASSERT_TRUE(waitForFront(other.process->pid()));

    desktop().windows().front()->makeKeyAndOrderFront();

    EXPECT_TRUE(waitForFront(::getpid()));
}

TEST(X11DesktopWhenTheServerEnds, reportsNoApplicationsAndNoIdleTime)
{
    auto server = std::make_unique<Spawned>(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp"});
    const auto number = server->readLine();
    ASSERT_TRUE(number);
    const ScopedVariable display("DISPLAY", (":" + *number).c_str());
    OwnWindow window;
    window.claimActive();
    X11Desktop desktop(nullptr);
    ASSERT_TRUE(waitUntil([&] {
        const auto front = desktop.frontmostApplication();
        return front && front->processIdentifier() == ::getpid();
    }));

    server.reset();

    EXPECT_EQ(desktop.frontmostApplication(), nullptr);
    EXPECT_TRUE(desktop.runningApplications().empty());
    EXPECT_EQ(desktop.secondsSinceLastInput(), std::nullopt);
}

// The top-level window of xmessage's class on a display without a window manager;
// 0 until it is there.
XWindow xmessageWindow(xcb_connection_t* connection)
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr), &std::free);
    if (!tree) {
        return 0;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        xcb_icccm_get_wm_class_reply_t wmClass{};
        if (xcb_icccm_get_wm_class_reply(connection, xcb_icccm_get_wm_class(connection, children[i]), &wmClass,
                                         nullptr) != 0) {
            const bool found = std::string_view(wmClass.class_name) == "Xmessage";
            xcb_icccm_get_wm_class_reply_wipe(&wmClass);
            if (found) {
                return children[i];
            }
        }
    }
    return 0;
}

// As under weston's Xwayland, whose window manager keeps no client list: only the
// window's own end says that its id may go to another client.
TEST(X11DesktopWithoutAClientList, aWindowIdGivenAgainBelongsToTheNewProcess)
{
    auto server = std::make_unique<Spawned>(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp"});
    const auto number = server->readLine();
    ASSERT_TRUE(number);
    const ScopedVariable display("DISPLAY", (":" + *number).c_str());
    // Connected first, so that the two programs below take the same place at the server.
    X11Desktop desktop(nullptr);
    OwnWindow observer;
    const auto frontProcess = [&](pid_t pid) {
        return waitUntil([&] {
            const auto front = desktop.frontmostApplication();
            return front && front->processIdentifier() == pid;
        });
    };

    auto first = std::make_unique<Spawned>(std::vector<std::string>{"xmessage", "first"});
    XWindow window = 0;
    ASSERT_TRUE(waitUntil([&] { return (window = xmessageWindow(observer.connection())) != 0; }));
    observer.claimActive(window);
    ASSERT_TRUE(frontProcess(first->pid()));

    first.reset();
    ASSERT_TRUE(waitUntil([&] { return xmessageWindow(observer.connection()) == 0; }));
    auto second = std::make_unique<Spawned>(std::vector<std::string>{"xmessage", "second"});
    XWindow again = 0;
    ASSERT_TRUE(waitUntil([&] { return (again = xmessageWindow(observer.connection())) != 0; }));
    ASSERT_EQ(again, window) << "the server did not reuse the id";
    observer.claimActive(again);

    EXPECT_TRUE(frontProcess(second->pid()));
}

TEST(X11DesktopWithoutDisplay, reportsNoApplicationsAndNoIdleTime)
{
    const ScopedVariable noDisplay("DISPLAY", nullptr);
    const SessionDictionary onConsole{{std::string(sessionOnConsole), true}};
    X11Desktop desktop(&onConsole);

    EXPECT_EQ(desktop.frontmostApplication(), nullptr);
    EXPECT_TRUE(desktop.runningApplications().empty());
    EXPECT_TRUE(desktop.runningApplicationsWithBundleIdentifier("Anything").empty());
    EXPECT_EQ(desktop.secondsSinceLastInput(), std::nullopt);
    desktop.addWindow(std::make_shared<CountingWindow>(), {});
    desktop.activateIgnoringOtherApps();
    desktop.windows().front()->makeKeyAndOrderFront();
    ASSERT_NE(desktop.sessionDictionary(), nullptr);
    EXPECT_EQ(*desktop.sessionDictionary(), onConsole);
}

} // namespace
} // namespace brelo
