// The paired page: website sharing and the permission buttons, pause, the limits list,
// start at login, the unlink alert and the test-code sheet.
#include "ui/PairedPage.h"
#include "main/protocol/MessagesJson.h"
#include "tests/ui/FamilyHarness.h"
#include "ui/RenderQueue.h"
#include "ui/Style.h"
#include "ui/TestCodeSheet.h"
#include "ui/UnlinkAlert.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace brelo::test {
namespace {

using ::testing::ElementsAre;

LocalData sharingSites(std::optional<bool> others = true)
{
    LocalData local;
    local.web = true;
    local.additionalBrowsers = others;
    return local;
}

class PairedPage : public testing::Test {
protected:
    void start(const LocalData& local = {})
    {
        h.storePairing(local);
        h.start();
        ASSERT_TRUE(h.client().link());
    }
    void click(const char* identifier)
    {
        h.find<QAbstractButton>(identifier)->click();
        h.settle();
    }
    std::string text(const char* identifier) { return textOf(h.find<QWidget>(identifier)); }
    bool enabled(const char* identifier) { return h.find<QWidget>(identifier)->isEnabled(); }
    // The entries of the other-browsers menu as label and enabled state, as it opens.
    std::vector<std::pair<std::string, bool>> otherBrowsers()
    {
        auto* menu = h.find<QMenu>("other-browsers-menu");
        emit menu->aboutToShow();
        return entriesOf(*menu);
    }
    static std::vector<std::pair<std::string, bool>> entriesOf(const QMenu& menu)
    {
        std::vector<std::pair<std::string, bool>> entries;
        for (const QAction* action : menu.actions()) {
            entries.emplace_back(action->text().toStdString(), action->isEnabled());
        }
        return entries;
    }

    FamilyHarness h;
};

TEST_F(PairedPage, WithoutWebsiteSharingShowsNoBrowserControls)
{
    start();
    EXPECT_EQ(text("paired-title"), "小明  ·  MacBook Air");
    EXPECT_FALSE(h.find<QCheckBox>("web")->isChecked());
    for (const char* hidden : {"permission-com.google.Chrome", "allow-other-browsers", "browser-detail", "recheck",
                               "notice", "login-error", "limits-list"}) {
        EXPECT_FALSE(h.shown(hidden)) << hidden;
    }

    click("web");
    EXPECT_TRUE(h.client().local().web);
    EXPECT_EQ(text("permission-com.google.Chrome"), "授权 Chrome");
    EXPECT_EQ(text("permission-org.mozilla.firefox"), "授权 Firefox");
    EXPECT_TRUE(enabled("permission-com.google.Chrome"));
    EXPECT_TRUE(h.shown("other-browsers")) << "switching sharing on allows the other browsers";
    EXPECT_FALSE(h.shown("allow-other-browsers"));
}

TEST_F(PairedPage, OffersTheOtherBrowsersWhileOnlyTheTwoDefaultsAreAllowed)
{
    start(sharingSites(std::nullopt));
    EXPECT_TRUE(h.shown("allow-other-browsers"));
    EXPECT_EQ(text("allow-other-browsers"), "当前仅限 Firefox 和 Chrome，允许其他兼容浏览器");
    EXPECT_FALSE(h.shown("other-browsers"));
    click("allow-other-browsers");
    EXPECT_EQ(h.client().local().additionalBrowsers, true);
    EXPECT_TRUE(h.shown("other-browsers"));
    EXPECT_LE(h.find<QWidget>("other-browsers")->width(), 135);
}

TEST_F(PairedPage, TheOtherBrowsersMenuListsTheRunningCompatibleBrowsers)
{
    start(sharingSites());
    EXPECT_THAT(otherBrowsers(), ElementsAre(std::pair<std::string, bool>{"请先打开其他兼容浏览器", false}));

    h.desktop.addApp("com.brave.Browser", "Brave & Co", 301);
    h.desktop.addApp("com.microsoft.edgemac", std::nullopt, 302);
    h.desktop.addApp("org.mozilla.firefox", "Firefox", 303);
    EXPECT_THAT(otherBrowsers(), ElementsAre(std::pair<std::string, bool>{"授权 Brave && Co", true},
                                             std::pair<std::string, bool>{"授权 com.microsoft.edgemac", true}));
}

TEST_F(PairedPage, TheOpenOtherBrowsersMenuFollowsTheBrowsersAndKeepsTheHighlightedEntry)
{
    start(sharingSites());
    h.desktop.addApp("com.brave.Browser", "Brave", 301);
    auto* menu = h.find<QMenu>("other-browsers-menu");
    menu->popup(QPoint(0, 0));
    h.settle();
    ASSERT_TRUE(menu->isVisible());
    ASSERT_FALSE(menu->actions().isEmpty());
    QAction* brave = menu->actions().front();
    menu->setActiveAction(brave);

    for (int second = 0; second < 3; ++second) {
        h.tick();
    }
    ASSERT_FALSE(h.client().local().pending.empty()) << "the ticks recorded";
    EXPECT_EQ(menu->activeAction(), brave) << "ticks that change nothing in the menu leave it alone";

    h.desktop.addApp("com.microsoft.edgemac", "Edge", 302);
    h.tick();
    EXPECT_THAT(entriesOf(*menu), ElementsAre(std::pair<std::string, bool>{"授权 Brave", true},
                                              std::pair<std::string, bool>{"授权 Edge", true}))
        << "a browser started while the menu is open";
    h.client().pause();
    h.settle();
    EXPECT_THAT(entriesOf(*menu), ElementsAre(std::pair<std::string, bool>{"授权 Brave", false},
                                              std::pair<std::string, bool>{"授权 Edge", false}));
    menu->hide();
}

TEST_F(PairedPage, AnAuthorisationInFlightWaitsAndDisablesEveryPermissionButton)
{
    start(sharingSites());
    h.desktop.addApp("com.google.Chrome", "Google Chrome", 201);
    h.desktop.addApp("com.brave.Browser", "Brave", 202);
    click("permission-com.google.Chrome");

    EXPECT_EQ(text("permission-com.google.Chrome"), "等待 Chrome…");
    EXPECT_FALSE(enabled("permission-com.google.Chrome"));
    EXPECT_FALSE(enabled("permission-org.mozilla.firefox"));
    EXPECT_THAT(otherBrowsers(), ElementsAre(std::pair<std::string, bool>{"授权 Brave", false}));
    EXPECT_EQ(text("browser-detail"), "正在检查 Chrome 的授权，请在系统窗口中选择。");

    ASSERT_EQ(h.background.waiting(), 1u);
    h.background.runNext(); // the check answers: not permitted
    h.settle();
    EXPECT_EQ(text("permission-com.google.Chrome"), "授权 Chrome");
    EXPECT_TRUE(enabled("permission-com.google.Chrome"));
    EXPECT_EQ(text("browser-detail"),
              "Chrome 未获自动化权限（-1743）。请点授权；如浏览器在授权前已打开，请重新打开它一次。");
    EXPECT_TRUE(h.shown("recheck"));
    EXPECT_THAT(h.misfitTexts(), testing::IsEmpty()) << "the height follows the texts that came and went";

    h.scripting.permitAll(0);
    click("permission-com.google.Chrome");
    h.background.runNext();
    h.settle();
    EXPECT_EQ(text("permission-com.google.Chrome"), "Chrome 已授权");
    EXPECT_FALSE(enabled("permission-com.google.Chrome"));
    EXPECT_FALSE(h.shown("recheck"));
}

TEST_F(PairedPage, PausingDisablesThePermissionButtonsAndFlipsTheCommand)
{
    start(sharingSites());
    EXPECT_EQ(text("pause"), "暂停共享和限制");
    click("pause");
    EXPECT_TRUE(h.client().local().paused);
    EXPECT_EQ(text("pause"), "继续共享和限制");
    EXPECT_EQ(text("status-title"), "已暂停");
    EXPECT_EQ(ui::colour(h.find<QWidget>("status-title")), ui::secondary());
    EXPECT_FALSE(enabled("permission-com.google.Chrome"));
    EXPECT_FALSE(enabled("permission-org.mozilla.firefox"));
    click("pause");
    EXPECT_EQ(text("pause"), "暂停共享和限制");
}

TEST_F(PairedPage, ListsTheLimitsSortedByNameThenTheSitesAsStored)
{
    LocalData local;
    local.rules.apps = {{"com.example.z", "Zeta"}, {"com.example.a", "alpha"}, {"org.example.b", "Alpha"}};
    local.rules.sites = {"b.example", "a.example"};
    start(local);
    auto* limits = h.find<QToolButton>("limits");
    EXPECT_EQ(limits->text().toStdString(), "家庭限制（5 项）");
    EXPECT_FALSE(h.shown("limits-list")) << "collapsed at first";
    EXPECT_EQ(text("limits-text"), "Alpha  ·  Zeta  ·  alpha  ·  b.example  ·  a.example");

    const int collapsed = h.family().height();
    limits->click();
    h.settle();
    EXPECT_TRUE(h.shown("limits-list"));
    EXPECT_GT(h.family().height(), collapsed) << "the window grows with its content";
    EXPECT_EQ(h.family().width(), 500);
    EXPECT_THAT(h.misfitTexts(), testing::IsEmpty());
}

TEST_F(PairedPage, OpenLimitsFollowTheRulesOfEachSync)
{
    LocalData local;
    local.rules.sites = {"a.example"};
    start(local);
    h.find<QToolButton>("limits")->click();
    h.settle();
    const int before = h.family().height();
    const auto syncWith = [this](const std::vector<std::string>& sites) {
        for (int second = 0; second < 20 && !h.waiting("sync"); ++second) {
            h.tick();
        }
        ASSERT_TRUE(h.waiting("sync"));
        Response reply;
        reply.rules.sites = sites;
        h.answer(*h.waiting("sync"), 200, encodeJson(reply).value());
    };

    syncWith({"b.example"});
    EXPECT_EQ(textOf(h.find<QToolButton>("limits")), "家庭限制（1 项）");
    EXPECT_EQ(text("limits-text"), "b.example") << "another site, as many as before";

    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i) {
        many.push_back("site" + std::to_string(i) + ".example");
    }
    syncWith(many);
    EXPECT_EQ(textOf(h.find<QToolButton>("limits")), "家庭限制（60 项）");
    EXPECT_THAT(text("limits-text"), testing::StartsWith("site0.example  ·  site1.example  ·  "));
    EXPECT_EQ(h.find<QScrollArea>("limits-list")->height(), 80);
    EXPECT_GT(h.family().height(), before) << "the window grows with the list";
}

TEST_F(PairedPage, OtherFontsFitTheHeightAgain)
{
    LocalData local;
    local.rules.sites = {"a.example", "b.example", "c.example", "d.example", "e.example", "f.example"};
    start(local);
    h.find<QToolButton>("limits")->click();
    h.settle();
    const int before = h.family().height();
    const int listBefore = h.find<QScrollArea>("limits-list")->height();
    QFont wide = h.family().font();
    wide.setLetterSpacing(QFont::PercentageSpacing, 200);
    h.family().setFont(wide);
    h.settle();
    EXPECT_GT(h.family().height(), before);
    EXPECT_GT(h.find<QScrollArea>("limits-list")->height(), listBefore);
    EXPECT_THAT(h.misfitTexts(), testing::IsEmpty());
}

TEST(Limits, SortCanonicallyEquivalentNamesAsEqualAndByCodePoint)
{
    Rules rules;
    // "é" precomposed and decomposed are the same name; "Ω" (U+03A9) sorts after "é" (U+00E9).
    rules.apps = {{"a", "Ωmega"}, {"b", "e\u0301clair"}, {"c", "\u00e9clair"}, {"d", "Zed"}};
    EXPECT_EQ(limitsText(rules), "Zed  ·  e\u0301clair  ·  \u00e9clair  ·  Ωmega");
    EXPECT_EQ(limitsText(Rules{}), "");
}

TEST_F(PairedPage, ALongLimitsListScrollsWithinEightyPoints)
{
    LocalData local;
    for (int i = 0; i < 60; ++i) {
        local.rules.sites.push_back("site" + std::to_string(i) + ".example");
    }
    start(local);
    h.find<QToolButton>("limits")->click();
    h.settle();
    EXPECT_EQ(h.find<QScrollArea>("limits-list")->height(), 80);
}

TEST_F(PairedPage, ShowsTextsFromOutsideAsTheyAre)
{
    h.storePairing({}, Link{"token-1", "<b>小明</b>", "<a href=\"x\">Mac</a>"});
    h.start();
    auto* title = h.find<QLabel>("paired-title");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text().toStdString(), "<b>小明</b>  ·  <a href=\"x\">Mac</a>");
}

TEST_F(PairedPage, TheLoginToggleReportsAnItemThatDidNotSwitch)
{
    start();
    EXPECT_FALSE(h.find<QCheckBox>("login")->isChecked());
    h.loginItems.failRegister(EACCES);
    click("login");
    EXPECT_TRUE(h.shown("login-error"));
    EXPECT_EQ(text("login-error"),
              "登录启动未按预期生效。请检查自动启动文件夹（~/.config/autostart）中的 Brelo 启动项。");
    EXPECT_EQ(ui::colour(h.find<QWidget>("login-error")), ui::orange());
    EXPECT_FALSE(h.find<QCheckBox>("login")->isChecked()) << "the toggle shows the real state";

    h.loginItems.failRegister(0);
    click("login");
    EXPECT_TRUE(h.find<QCheckBox>("login")->isChecked());
    EXPECT_FALSE(h.shown("login-error"));
}

TEST_F(PairedPage, TheStatusLineSaysWhatTheDesktopCannotTellUntilItCan)
{
    start();
    const std::string message = h.client().message();
    const struct {
        DesktopReach reach;
        const char* line;
    } cases[] = {
        {DesktopReach::pluginMissing, "请启用 Brelo 的 GNOME 扩展（重新登录后生效）。"},
        {DesktopReach::none, "此桌面无法提供前台应用，暂不记录使用时长。"},
        {DesktopReach::frontOnly, "此桌面可以记录前台应用，但无法把受限应用切到后台。"},
    };
    for (const auto& c : cases) {
        h.desktopStatus.setReach(c.reach);
        h.settle();
        EXPECT_EQ(text("status-message"), c.line);
    }
    h.desktopStatus.setReach(DesktopReach::full);
    h.settle();
    EXPECT_EQ(text("status-message"), message);

    // Unpaired, the pairing's own messages matter more.
    h.desktopStatus.setReach(DesktopReach::none);
    click("unlink");
    h.family().alert().unlinkButton()->click();
    h.settle();
    EXPECT_EQ(text("status-message"), "已停止共享，已清除本机配对和缓存");
}

TEST_F(PairedPage, TheUnlinkAlertCancelsOrUnlinks)
{
    start();
    h.form().setCode("12");
    EXPECT_EQ(h.family().findChild<QDialog*>(), nullptr) << "neither the alert nor the test sheet is built before use";
    click("unlink");
    ASSERT_NE(h.family().findChild<QDialog*>(), nullptr);
    UnlinkAlert& alert = h.family().alert();
    EXPECT_TRUE(alert.isVisible());
    EXPECT_EQ(alert.text().toStdString(), "停止共享并清除本机缓存？");
    EXPECT_EQ(alert.informativeText().toStdString(), "已经同步的记录最多保留 30 天，家长也可以立即删除。");

    alert.cancelButton()->click();
    h.settle();
    EXPECT_FALSE(alert.isVisible());
    EXPECT_FALSE(h.form().confirm());
    EXPECT_TRUE(h.client().link()) << "cancel changes nothing";

    click("unlink");
    alert.unlinkButton()->click();
    h.settle();
    EXPECT_FALSE(alert.isVisible());
    EXPECT_FALSE(h.form().confirm());
    EXPECT_FALSE(h.client().link());
    EXPECT_TRUE(h.shown("pair-code"));
    EXPECT_EQ(text("pair-code"), "");
    EXPECT_FALSE(h.find<QCheckBox>("pair-consent")->isChecked());
    EXPECT_EQ(text("status-message"), "已停止共享，已清除本机配对和缓存");
}

TEST_F(PairedPage, ThePairingPageIsBuiltOnUnlinkAndTakesItsFixedPitchFontOnceShown)
{
    start();
    EXPECT_EQ(h.family().findChild<QLineEdit*>(QStringLiteral("pair-code")), nullptr) << "not built while paired";
    h.family().hide();
    h.client().unlink();
    h.settle();
    QLineEdit* code = h.find<QLineEdit>("pair-code");
    ASSERT_NE(code, nullptr);
    const QFont fixed = ui::monospaced(ui::TextStyle::title2);
    EXPECT_NE(code->font(), fixed) << "not set while the window is hidden";
    h.family().show();
    h.settle();
    EXPECT_TRUE(h.shown("pair-code"));
    EXPECT_EQ(code->font(), fixed);
    EXPECT_THAT(h.misfitTexts(), testing::IsEmpty());
}

TEST_F(PairedPage, TheTestSheetVerifiesACodeAndClosesWithDone)
{
    start();
    h.form().setCode("999");
    h.client().setVerification("验证成功。原配对和历史记录已保留。");
    click("test-code");
    TestCodeSheet& sheet = h.family().sheet();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.width(), 400);
    EXPECT_EQ(text("test-code-field"), "") << "opening clears the code";
    EXPECT_EQ(text("test-code-status"), "请输入家长后台生成的 6 位数字。") << "and the last result";
    EXPECT_FALSE(enabled("test-code-verify"));

    QTest::keyClicks(h.find<QLineEdit>("test-code-field"), QStringLiteral("654 321"));
    h.settle();
    EXPECT_EQ(text("test-code-field"), "654321");
    EXPECT_EQ(text("test-code-status"), "已识别 6 位数字，请点验证。");
    click("test-code-verify");
    EXPECT_EQ(text("test-code-status"), "正在验证…");
    EXPECT_FALSE(enabled("test-code-verify"));
    EXPECT_FALSE(enabled("test-code-field"));

    h.answer(*h.waiting("test-pair"), 200, R"({"verified":true})");
    EXPECT_EQ(text("test-code-status"), "验证成功。原配对和历史记录已保留。");
    EXPECT_EQ(text("test-code-field"), "") << "the code is used up";
    EXPECT_TRUE(sheet.isVisible());

    QTest::keyClicks(h.find<QLineEdit>("test-code-field"), QStringLiteral("1"));
    h.settle();
    EXPECT_EQ(text("test-code-status"), "请输入家长后台生成的 6 位数字。") << "editing clears the result";
    click("test-code-done");
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(h.form().showingTest());
    EXPECT_EQ(h.form().code(), "");
}

TEST_F(PairedPage, ClosingTheTestSheetOtherwiseKeepsTheCode)
{
    start();
    click("test-code");
    QTest::keyClicks(h.find<QLineEdit>("test-code-field"), QStringLiteral("12"));
    h.settle();
    QTest::keyClick(&h.family().sheet(), Qt::Key_Escape);
    h.settle();
    EXPECT_FALSE(h.family().sheet().isVisible());
    EXPECT_FALSE(h.form().showingTest());
    EXPECT_EQ(h.form().code(), "12");
}

// The window's render queues; the queue is no Q_OBJECT, which findChildren could tell apart.
std::vector<const ui::RenderQueue*> renderQueues(const QObject& view)
{
    std::vector<const ui::RenderQueue*> queues;
    for (const QObject* child : view.findChildren<QObject*>()) {
        if (const auto* queue = dynamic_cast<const ui::RenderQueue*>(child)) {
            queues.push_back(queue);
        }
    }
    return queues;
}

// Seconds pass; none of them may queue a render.
void expectNoRenderFor(FamilyHarness& h, int seconds)
{
    const auto queues = renderQueues(h.family());
    ASSERT_FALSE(queues.empty());
    for (int second = 0; second < seconds; ++second) {
        h.desktop.advance(1.0);
        h.loop.advance(1.0);
        for (const ui::RenderQueue* queue : queues) {
            EXPECT_FALSE(queue->pending()) << "second " << second;
        }
        h.settle();
    }
}

// A tick that records a second and changes nothing shown queues no render of the window
// (nor of the test sheet inside it), also one that reads the same front tab again and so
// sets the browser's state, access and detail line to what they are already.
TEST_F(PairedPage, ATickThatChangesNothingShownRendersNothing)
{
    start(sharingSites());
    h.desktop.setFront(h.desktop.addApp("com.example.editor", "Editor", 401));
    h.tick();
    expectNoRenderFor(h, 3);
    EXPECT_FALSE(h.client().local().pending.empty()) << "the ticks recorded";

    Descriptor page = Descriptor::event(answerEvent::eventClass, answerEvent::eventId, Descriptor::null(),
                                        autoGenerateReturnId, anyTransactionId);
    page.setParam(fourCC("----"), Descriptor::text("https://shop.example/"));
    h.scripting.answerAll(page);
    h.desktop.setFront(h.desktop.addApp("com.google.Chrome", "Chrome", 402));
    h.tick();
    h.tick();
    ASSERT_EQ(h.client().browser(), "ready");
    expectNoRenderFor(h, 3);
    EXPECT_EQ(h.client().local().pending.back().site, "shop.example") << "the ticks read the tab";

    // A change that shows still renders.
    h.client().pause();
    const auto queues = renderQueues(h.family());
    EXPECT_TRUE(
        std::any_of(queues.begin(), queues.end(), [](const ui::RenderQueue* queue) { return queue->pending(); }));
}

// Records the widgets that are laid out, moved, resized or painted while it lives.
class Touches : public QObject {
public:
    Touches() { QCoreApplication::instance()->installEventFilter(this); }
    ~Touches() override { QCoreApplication::instance()->removeEventFilter(this); }
    Touches(const Touches&) = delete;
    Touches& operator=(const Touches&) = delete;

    std::vector<std::pair<const QWidget*, QEvent::Type>> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched->isWidgetType() && (type == QEvent::LayoutRequest || type == QEvent::Resize ||
                                        type == QEvent::Move || type == QEvent::Paint)) {
            seen.emplace_back(static_cast<const QWidget*>(watched), type);
        }
        return false;
    }
};

// Every sync moves the time in the status line; when nothing else changes only that line
// is drawn again, nothing is laid out, and the closed test sheet is left alone.
TEST_F(PairedPage, ASyncThatOnlyMovesTheTimeRedrawsTheStatusLineAlone)
{
    start();
    click("test-code");
    click("test-code-done");
    const auto sync = [this] {
        for (int second = 0; second < 20 && !h.waiting("sync"); ++second) {
            h.tick();
        }
        ASSERT_TRUE(h.waiting("sync"));
        h.answer(*h.waiting("sync"), 200, encodeJson(Response{}).value());
        h.settle();
    };
    sync();
    const std::string first = text("status-message");
    ASSERT_EQ(first.rfind("已同步 · ", 0), 0u);

    const QWidget* line = h.find<QWidget>("status-message");
    Touches touches;
    sync();
    EXPECT_NE(text("status-message"), first);
    bool drawn = false;
    for (const auto& [widget, type] : touches.seen) {
        drawn = drawn || (widget == line && type == QEvent::Paint);
        EXPECT_TRUE(type == QEvent::Paint && (widget == line || widget->isAncestorOf(line)))
            << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " event " << type;
    }
    EXPECT_TRUE(drawn);
    EXPECT_THAT(h.misfitTexts(), testing::IsEmpty());
}

// A message of another height than the one before it (here the not-synced text, two lines
// in a large font) fits the window again: at once while it is shown, as it shows again
// when it was hidden.
TEST(FamilyStatusLine, AMessageOfAnotherHeightFitsTheWindowAgain)
{
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        FamilyHarness h;
        h.storePairing();
        h.start();
        auto* line = h.find<QLabel>("status-message");
        QFont large = line->font();
        large.setPixelSize(30);
        line->setFont(large);
        const auto sync = [&h](long status) {
            for (int second = 0; second < 20 && !h.waiting("sync"); ++second) {
                h.tick();
            }
            ASSERT_TRUE(h.waiting("sync"));
            h.answer(*h.waiting("sync"), status, status == 200 ? encodeJson(Response{}).value() : std::string());
            h.settle();
        };
        sync(200);
        sync(200);
        const int oneLine = line->height();
        EXPECT_THAT(h.misfitTexts(), testing::IsEmpty());

        if (hidden) {
            h.family().hide();
        }
        sync(500);
        ASSERT_EQ(textOf(line), "暂未同步 · 网络恢复后自动重试");
        h.family().show();
        h.settle();
        EXPECT_GT(line->height(), oneLine);
        EXPECT_THAT(h.misfitTexts(), testing::IsEmpty());
    }
}

TEST_F(PairedPage, ShowsTheEnforcementNoticeInOrange)
{
    LocalData local;
    local.rules.apps = {{"com.example.game", "Game"}};
    start(local);
    auto game = h.desktop.addApp("com.example.game", "Game", 401);
    h.desktop.setFront(game);
    h.tick();
    ASSERT_FALSE(h.client().notice().empty());
    EXPECT_TRUE(h.shown("notice"));
    EXPECT_EQ(text("notice"), h.client().notice());
    EXPECT_EQ(ui::colour(h.find<QWidget>("notice")), ui::orange());
}

TEST_F(PairedPage, QuitEndsTheApplication)
{
    start();
    click("quit");
    EXPECT_EQ(h.quits, 1);
}

} // namespace
} // namespace brelo::test
