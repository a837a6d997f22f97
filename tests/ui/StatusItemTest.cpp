// The tray item's label and menu in each state of the controller, and what the menu's
// commands do.
#include "tests/ui/FamilyHarness.h"
#include "ui/Icons.h"
#include "ui/MenuContent.h"
#include "ui/StatusLabel.h"
#include "ui/Style.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QSystemTrayIcon>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brelo::test {
namespace {

using ::testing::ElementsAre;

// The visible entries as text, a separator as "—", an entry that cannot be chosen in [].
std::vector<std::string> entries(const QMenu& menu)
{
    std::vector<std::string> result;
    for (const QAction* action : menu.actions()) {
        if (!action->isVisible()) {
            continue;
        }
        if (action->isSeparator()) {
            result.emplace_back("—");
        } else if (!action->isEnabled()) {
            result.push_back("[" + action->text().toStdString() + "]");
        } else {
            result.push_back(action->text().toStdString());
        }
    }
    return result;
}

QAction* entry(const QMenu& menu, const char* text)
{
    for (QAction* action : menu.actions()) {
        if (action->isVisible() && action->text() == QString::fromUtf8(text)) {
            return action;
        }
    }
    ADD_FAILURE() << "no entry " << text;
    return nullptr;
}

class StatusItem : public testing::Test {
protected:
    void start(bool storedPairing)
    {
        if (storedPairing) {
            h.storePairing();
        }
        h.start();
        label = std::make_unique<StatusLabel>(h.client(), tray);
        content = std::make_unique<MenuContent>(
            h.client(), h.desktopStatus, menu, [this] { ++shows; }, [this] { ++quits; });
    }

    FamilyHarness h;
    QSystemTrayIcon tray;
    QMenu menu;
    std::unique_ptr<StatusLabel> label;
    std::unique_ptr<MenuContent> content;
    int shows = 0;
    int quits = 0;
};

TEST_F(StatusItem, UnpairedShowsFiveEntriesAndThePauseIcon)
{
    start(false);
    EXPECT_THAT(entries(menu), ElementsAre("[Brelo · 未连接]", "[尚未连接]", "查看家庭共享", "—", "退出 Brelo"));
    EXPECT_EQ(label->iconName(), "pause.circle");
    EXPECT_EQ(tray.toolTip().toStdString(), "Brelo · 未连接");
    EXPECT_FALSE(tray.icon().isNull());

    entry(menu, "查看家庭共享")->trigger();
    entry(menu, "退出 Brelo")->trigger();
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(StatusItem, PairingAddsThePauseEntryAndPausingFlipsIt)
{
    start(false);
    h.form().setCode("123456");
    h.client().pair("123456", true);
    h.answer(*h.waiting("connect"), 200, R"({"token":"token-1","child":"小明","name":"Mac"})");
    EXPECT_THAT(entries(menu), ElementsAre("[Brelo · 正在共享]", "[连接成功，请点选要授权的浏览器。]", "查看家庭共享",
                                           "暂停共享和限制", "—", "退出 Brelo"));
    EXPECT_EQ(label->iconName(), "person.2.fill");
    EXPECT_EQ(tray.toolTip().toStdString(), "Brelo · 正在共享");

    entry(menu, "暂停共享和限制")->trigger();
    h.settle();
    EXPECT_THAT(entries(menu), ElementsAre("[Brelo · 已暂停]", "[连接成功，请点选要授权的浏览器。]", "查看家庭共享",
                                           "继续共享和限制", "—", "退出 Brelo"));
    EXPECT_EQ(label->iconName(), "pause.circle");
    EXPECT_EQ(tray.toolTip().toStdString(), "Brelo · 已暂停");

    entry(menu, "继续共享和限制")->trigger();
    h.settle();
    EXPECT_EQ(label->iconName(), "person.2.fill");
    EXPECT_EQ(entries(menu)[3], "暂停共享和限制");
}

TEST_F(StatusItem, TheMenuSaysWhenTheDesktopCannotTellTheFrontApplication)
{
    start(true);
    h.desktopStatus.setReach(DesktopReach::pluginMissing);
    h.settle();
    EXPECT_EQ(entries(menu)[1], "[请启用 Brelo 的 GNOME 扩展（重新登录后生效）。]");
    h.desktopStatus.setReach(DesktopReach::full);
    h.settle();
    EXPECT_EQ(entries(menu)[1], "[" + h.client().message() + "]");
}

TEST_F(StatusItem, UnlinkingRemovesThePauseEntry)
{
    start(true);
    EXPECT_EQ(entries(menu).size(), 6u);
    h.client().unlink();
    h.settle();
    EXPECT_THAT(entries(menu), ElementsAre("[Brelo · 未连接]", "[已停止共享，已清除本机配对和缓存]", "查看家庭共享",
                                           "—", "退出 Brelo"));
    EXPECT_EQ(label->iconName(), "pause.circle");
}

// The share of the icon's pixels that stand out from the panel as a graphic must (3:1),
// with the icon drawn onto a panel of that colour.
double standingOut(const QPixmap& icon, const QColor& panel)
{
    QImage image(icon.size(), QImage::Format_RGB32);
    image.fill(panel);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, icon);
    painter.end();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += ui::contrast(image.pixelColor(x, y), panel) >= 3.0 ? 1 : 0;
        }
    }
    return static_cast<double>(count) / (image.width() * image.height());
}

TEST(PanelIcon, ReadsOnLightGreyAndDarkPanelsWhateverThePalette)
{
    QPalette darkened;
    darkened.setColor(QPalette::Window, QColor(43, 43, 43));
    const QPalette dark = darkened;
    const QPalette light = QApplication::style()->standardPalette();
    // Panels of common desktops: a light one, the grey of many themes, a dark one.
    const QColor panels[] = {QColor(246, 245, 244), QColor(150, 150, 150), QColor(48, 48, 48), QColor(0, 0, 0)};
    for (const char* name : {"person.2.fill", "pause.circle"}) {
        for (const QPalette* palette : {&light, &dark}) {
            const QPixmap icon = ui::panelPixmap(name, *palette, 22);
            for (const QColor& panel : panels) {
                EXPECT_GE(standingOut(icon, panel), 0.06) << name << " on " << panel.name().toStdString();
            }
        }
    }
}

TEST_F(StatusItem, TheIconIsDrawnAgainWhenThePaletteChanges)
{
    const QPalette before = QApplication::palette();
    start(false);
    const qint64 shown = tray.icon().cacheKey();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(43, 43, 43));
    QApplication::setPalette(dark);
    h.settle();
    EXPECT_NE(tray.icon().cacheKey(), shown);
    QApplication::setPalette(before);
}

} // namespace
} // namespace brelo::test
