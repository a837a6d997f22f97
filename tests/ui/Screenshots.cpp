// Shows the family window in the states worth looking at, on a controller with fake
// platform parts, and saves each as a PNG of the screen where the window (and its
// sheet or alert) stands, decorations included. Run under an X server with a window
// manager; scripts/screenshots does that. Usage: ui-screenshots OUTPUT-FOLDER
#include "tests/ui/FamilyHarness.h"
#include "ui/AppDelegate.h"
#include "ui/Family.h"
#include "ui/TestCodeSheet.h"
#include "ui/UnlinkAlert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>

namespace brelo::test {
namespace {

const std::string connectReply = R"({"token":"token-1","child":"小明","name":"MacBook Air"})";

struct Shot {
    const char* name;
    bool paired;
    std::function<void(FamilyHarness&, QWidget& window)> arrange;
    // The title bar the window draws where the compositor draws none.
    bool ownTitleBar = false;
};

void click(FamilyHarness& h, QWidget& window, const char* identifier)
{
    window.findChild<QAbstractButton*>(QString::fromUtf8(identifier))->click();
    h.settle();
}

void type(FamilyHarness& h, QWidget& window, const char* identifier, const char* text)
{
    QTest::keyClicks(window.findChild<QLineEdit*>(QString::fromUtf8(identifier)), QString::fromUtf8(text));
    h.settle();
}

// Lets the window manager map and draw everything that is shown.
void waitForPaint(FamilyHarness& h, const std::vector<QWidget*>& windows)
{
    for (QWidget* window : windows) {
        if (window->isVisible() && !QTest::qWaitForWindowExposed(window, 5000)) {
            std::fprintf(stderr, "a window was not shown\n");
        }
    }
    for (int i = 0; i < 20; ++i) {
        h.settle();
        QTest::qWait(25);
    }
}

bool save(const QString& file, const std::vector<QWidget*>& windows)
{
    QRect area;
    for (const QWidget* window : windows) {
        if (window->isVisible()) {
            area = area.united(window->frameGeometry());
        }
    }
    area = area.marginsAdded(QMargins(12, 12, 12, 12)).intersected(QGuiApplication::primaryScreen()->geometry());
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return shot.save(file, "PNG");
}

const Shot shots[] = {
    {"pairing-empty", false, [](FamilyHarness&, QWidget&) {}},
    {"pairing-half-typed", false, [](FamilyHarness& h, QWidget& w) { type(h, w, "pair-code", "482 9"); }},
    {"pairing-ready", false,
     [](FamilyHarness& h, QWidget& w) {
         type(h, w, "pair-code", "482 913");
         click(h, w, "pair-consent");
     }},
    {"pairing-ready-own-title-bar", false,
     [](FamilyHarness& h, QWidget& w) {
         type(h, w, "pair-code", "482 913");
         click(h, w, "pair-consent");
     },
     true},
    {"pairing-waiting-42s", false,
     [](FamilyHarness& h, QWidget& w) {
         type(h, w, "pair-code", "482913");
         click(h, w, "pair-consent");
         click(h, w, "pair-submit");
         h.answer(*h.waiting("connect"), 429, "", {{"Retry-After", "42"}});
     }},
    {"paired-denied-browser-limits-open", true,
     [](FamilyHarness& h, QWidget& w) {
         h.desktop.addApp("com.google.Chrome", "Google Chrome", 201);
         h.desktop.addApp("com.brave.Browser", "Brave", 202);
         click(h, w, "permission-com.google.Chrome");
         h.background.runNext();
         h.settle();
         click(h, w, "limits");
     }},
    {"paired-test-sheet", true,
     [](FamilyHarness& h, QWidget& w) {
         click(h, w, "test-code");
         QTest::keyClicks(w.findChild<TestCodeSheet*>()->findChild<QLineEdit*>(), QStringLiteral("654 321"));
         h.settle();
     }},
    {"paired-unlink-alert", true, [](FamilyHarness& h, QWidget& w) { click(h, w, "unlink"); }},
};

LocalData pairedData()
{
    LocalData local;
    local.web = true;
    local.additionalBrowsers = true;
    local.rules.apps = {
        {"com.example.game", "Zeta 赛车"}, {"com.example.chat", "Alpha Chat"}, {"com.example.video", "视频乐园"}};
    local.rules.sites = {"games.example", "video.example", "chat.example"};
    return local;
}

int run(const QString& folder)
{
    QDir().mkpath(folder);
    int failures = 0;
    for (const Shot& shot : shots) {
        FamilyHarness h;
        if (shot.paired) {
            h.storePairing(pairedData());
        }
        std::ostringstream out;
        AppDelegate delegate(
            DelegateServices{ClientPlatform{h.desktop, h.notifications, h.loop, h.background, h.scripting, h.http,
                                            h.vault(), "app.brelo.client", "https://family.test/api/"},
                             h.loginItems, h.clipboard, h.desktopStatus, [](std::shared_ptr<AppWindow>) {}, [] {},
                             [] {}, out, true, "~/.config/autostart", shot.ownTitleBar});
        delegate.applicationDidFinishLaunching({"brelo"});
        QWidget& window = *delegate.window();
        h.settle();
        shot.arrange(h, window);
        std::vector<QWidget*> windows{&window};
        for (QDialog* dialog : window.findChildren<QDialog*>()) {
            windows.push_back(dialog);
        }
        waitForPaint(h, windows);
        const QString file = folder + QLatin1Char('/') + QString::fromUtf8(shot.name) + QStringLiteral(".png");
        if (save(file, windows)) {
            std::printf("%s\n", file.toLocal8Bit().constData());
        } else {
            std::fprintf(stderr, "could not save %s\n", file.toLocal8Bit().constData());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace
} // namespace brelo::test

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    return brelo::test::run(QString::fromLocal8Bit(argv[1]));
}
