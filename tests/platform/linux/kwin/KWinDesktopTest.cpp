// The KDE Plasma desktop against the real KWin, headless, with Brelo's script
// (tests/platform/linux/kwin/kwin-session): windows of test processes, native Wayland
// ones and X11 ones under Xwayland, desktop entries in the session's data home, input
// through KWin's fake input protocol, and KWin itself as the independent observer (a
// script of the test's own that prints what it finds into KWin's log).
#include "platform/linux/kwin/KWinDesktop.h"
#include "platform/linux/DesktopChoice.h"
#include "tests/platform/linux/Spawned.h"
#include "tests/support/DeliverUntil.h"
#include "tests/support/ScopedVariable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace brelo {
namespace {

using test::deliverUntil;
using test::Spawned;

QDBusMessage callKWin(const QString& path, const QString& interface, const QString& method, const QVariantList& args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path, interface, method);
    message.setArguments(args);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

// What KWin makes of the JavaScript expression (over the windows, `windows`), as JSON.
QJsonValue evaluate(const std::string& expression)
{
    static int count = 0;
    const std::string marker = "brelo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    const std::string file = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + marker + ".js";
    std::ofstream(file) << "const windows = workspace.clientList().filter(w => w.normalWindow || w.dialog);\n"
                        << "print('" << marker << " ' + JSON.stringify([" << expression << "]));\n";
    const QDBusMessage loaded =
        callKWin(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"),
                 {QString::fromStdString(file), QString::fromStdString(marker)});
    if (loaded.type() != QDBusMessage::ReplyMessage) {
        ADD_FAILURE() << "KWin did not load the script: " << loaded.errorMessage().toStdString();
        return {};
    }
    const int id = loaded.arguments().constFirst().toInt();
    callKWin(QStringLiteral("/%1").arg(id), QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"), {});
    std::string found;
    const bool printed = deliverUntil([&] {
        std::ifstream log(std::getenv("BRELO_KWIN_LOG"));
        for (std::string line; std::getline(log, line);) {
            if (const auto at = line.find(marker + " "); at != std::string::npos) {
                found = line.substr(at + marker.size() + 1);
                return true;
            }
        }
        return false;
    });
    callKWin(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("unloadScript"),
             {QString::fromStdString(marker)});
    std::filesystem::remove(file);
    if (!printed) {
        ADD_FAILURE() << "KWin did not evaluate " << expression;
        return {};
    }
    return QJsonDocument::fromJson(QByteArray::fromStdString(found)).array().at(0);
}

// The windows of the process, as KWin sees them: minimised or not, in its order.
std::vector<bool> minimizedWindowsOf(pid_t pid)
{
    std::vector<bool> result;
    const auto states =
        evaluate("windows.filter(w => w.pid === " + std::to_string(pid) + ").map(w => w.minimized)").toArray();
    for (const QJsonValue& state : states) {
        result.push_back(state.toBool());
    }
    return result;
}

pid_t activeProcess()
{
    return evaluate("workspace.activeClient ? workspace.activeClient.pid : 0").toInt();
}

// A key pressed and let go (left Shift), as a person would.
void pressKey()
{
    ASSERT_EQ(Spawned({BRELO_KWIN_FAKE_INPUT, "42"}).wait(), 0) << "the fake input did not reach KWin";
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

class KWinDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("BRELO_KWIN_LOG"), nullptr) << "runs in tests/platform/linux/kwin/kwin-session";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    }

    static void writeEntry(const std::string& id, const std::string& fields)
    {
        const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / (id + ".desktop")) << "[Desktop Entry]\nType=Application\nExec=/bin/true\n" << fields;
    }

    KWinDesktop& desktop()
    {
        if (!m_desktop) {
            m_desktop = std::make_unique<KWinDesktop>(QDBusConnection::sessionBus(), nullptr);
        }
        return *m_desktop;
    }

    std::unique_ptr<Spawned> open(std::vector<std::string> arguments)
    {
        auto process = std::make_unique<Spawned>(std::move(arguments));
        EXPECT_TRUE(process->readLine().has_value()) << "the test window did not come up";
        return process;
    }

    std::unique_ptr<Spawned> openWayland(const std::string& appId, int windows = 1)
    {
        return open({BRELO_WAYLAND_TEST_WINDOW, "--app-id", appId, "--windows", std::to_string(windows)});
    }

    AppHandle waitForFront(pid_t pid)
    {
        AppHandle front;
        const bool came = deliverUntil([&] {
            front = desktop().frontmostApplication();
            return front && front->processIdentifier() == pid;
        });
        return came ? front : nullptr;
    }

    void showOwn(OwnWindow& own)
    {
        own.resize(400, 300);
        own.show();
        desktop().addWindow(std::make_shared<WindowStandIn>(own), {});
        ASSERT_TRUE(deliverUntil([] { return activeProcess() == ::getpid(); })) << "the own window did not map";
    }

    std::unique_ptr<KWinDesktop> m_desktop;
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

class IdentityTest : public KWinDesktopTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityTest, frontApplicationIsNamedByItsDesktopEntry)
{
    const IdentityCase& c = GetParam();
    if (c.entryId[0] != '\0') {
        writeEntry(c.entryId, c.entry);
    }
    const auto window =
        c.wayland ? openWayland(c.id) : open({BRELO_TEST_WINDOW, "--class", std::string(c.id) + "," + c.id});
    // KWin knows the process of an X11 window only from _NET_WM_PID, which the test
    // window leaves out, as xmessage does.
    AppHandle front;
    if (c.wayland) {
        front = waitForFront(window->pid());
    } else {
        deliverUntil([&] {
            front = desktop().frontmostApplication();
            return front && front->bundleIdentifier() == c.identifier;
        });
    }
    ASSERT_TRUE(front) << "the window never came to the front";
    EXPECT_EQ(front->bundleIdentifier(), c.identifier);
    EXPECT_EQ(front->localizedName(), c.displayName);
    EXPECT_TRUE(front->isActive());
    EXPECT_FALSE(front->isTerminated());
}

INSTANTIATE_TEST_SUITE_P(
    KWinDesktop, IdentityTest,
    ::testing::Values(IdentityCase{"aNativeWindowByItsDesktopEntry", true, "org.brelo.KCalc", "org.brelo.KCalc",
                                   "Name=Calculator\nName[zh_CN]=计算器\n", "org.brelo.KCalc", "计算器"},
                      IdentityCase{"anXwaylandWindowByTheEntryOfItsClass", false, "brelo-x-editor", "org.brelo.XEditor",
                                   "Name=X Editor\nStartupWMClass=brelo-x-editor\n", "org.brelo.XEditor", "X Editor"},
                      IdentityCase{"aNativeWindowWithoutAnEntryByItsAppId", true, "org.brelo.NoEntry", "", "",
                                   "org.brelo.noentry", "org.brelo.NoEntry"},
                      IdentityCase{"aBrowserUnderTheIdentifierOfTheBrowserTables", true, "chromium", "chromium",
                                   "Name=Chromium Web Browser\n", "org.chromium.Chromium", "Chromium Web Browser"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(KWinDesktopTest, aWindowOfAnEndedProcessIsNoLongerActive)
{
    auto window = openWayland("org.brelo.Ending");
    const AppHandle front = waitForFront(window->pid());
    ASSERT_TRUE(front);
    window.reset();
    EXPECT_TRUE(deliverUntil([&] { return front->isTerminated() && !front->isActive(); }));
}

TEST_F(KWinDesktopTest, runningApplicationsGroupTheWindowsOfEachApplication)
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

TEST_F(KWinDesktopTest, hidingMinimisesEveryWindowAndTheOwnWindowComesForward)
{
    OwnWindow own;
    showOwn(own);
    const auto other = openWayland("org.brelo.Forbidden", 2);
    const AppHandle front = waitForFront(other->pid());
    ASSERT_TRUE(front);
    // Hiding minimises the windows known then: the second may map after the first took
    // the focus. KWin tells Brelo's script of a window before it answers the observer.
    ASSERT_TRUE(deliverUntil([&] { return minimizedWindowsOf(other->pid()).size() == 2; }));
    QCoreApplication::processEvents();

    front->hide();
    EXPECT_TRUE(deliverUntil([&] { return minimizedWindowsOf(other->pid()) == std::vector<bool>{true, true}; }));
    desktop().windows().front()->makeKeyAndOrderFront();
    EXPECT_TRUE(deliverUntil([] { return activeProcess() == ::getpid(); })) << "the own window did not take the focus";
    EXPECT_TRUE(deliverUntil([&] {
        const auto now = desktop().frontmostApplication();
        return now && now->processIdentifier() == ::getpid();
    }));
}

TEST_F(KWinDesktopTest, reportsFromAnotherProgramThanKWinAreRefused)
{
    const auto window = openWayland("org.brelo.Genuine");
    ASSERT_TRUE(waitForFront(window->pid()));
    // Another connection of the session, claiming a window of its own in front.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    QDBusMessage claim =
        QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), QStringLiteral("/app/brelo/KWin"),
                                       QStringLiteral("app.brelo.KWin"), QStringLiteral("Windows"));
    claim << QStringLiteral(R"({"active":"{f}","windows":[{"id":"{f}","pid":1,"resourceClass":"fake",)"
                            R"("resourceName":"fake","desktopFileName":"","taskbar":true,"minimized":false}]})");
    // Answered on this thread's event loop, which must go on meanwhile.
    QDBusPendingCall pending = other.asyncCall(claim, 5000);
    ASSERT_TRUE(deliverUntil([&] { return pending.isFinished(); }));
    EXPECT_EQ(pending.error().type(), QDBusError::AccessDenied) << pending.error().message().toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    const AppHandle front = desktop().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier(), window->pid());
}

TEST_F(KWinDesktopTest, idleTimeGrowsWithoutInputAndStartsAgainWithIt)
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

// KWin draws the frames of its windows: Brelo's title bar is left to it.
TEST(TitleBarOnKWin, isLeftToTheCompositor)
{
    const test::ScopedVariable undecided("QT_WAYLAND_DISABLE_WINDOWDECORATION", nullptr);
    EXPECT_EQ(titleBarChoice(), TitleBar::compositor);
}

class WaylandApplication : public ::testing::Environment {
public:
    void SetUp() override { m_application = std::make_unique<QGuiApplication>(m_argc, m_argv); }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[18] = "test-kwin-desktop";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QGuiApplication> m_application;
};

const ::testing::Environment* const application = ::testing::AddGlobalTestEnvironment(new WaylandApplication);

} // namespace
} // namespace brelo
