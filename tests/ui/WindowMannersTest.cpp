// How the family window behaves on a Linux desktop: its words, the keyboard, a desktop
// without a tray, long pastes, larger fonts on a small screen, and colours that read in
// a light and a dark palette, also after a switch at run time.
#include "tests/ui/FamilyHarness.h"
#include "ui/Style.h"
#include "ui/TestCodeSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brelo::test {
namespace {

const std::string connectReply = R"({"token":"token-1","child":"小明","name":"MacBook Air"})";

// Every text the window holds, shown or not: labels, buttons and checkbox names.
std::vector<std::string> allTexts(QWidget& root)
{
    std::vector<std::string> texts;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (qobject_cast<const QLabel*>(widget) != nullptr || qobject_cast<const QAbstractButton*>(widget) != nullptr) {
            texts.push_back(textOf(widget));
        }
    }
    return texts;
}

// Restores the application's palette or font when the test ends.
class KeptPalette {
public:
    ~KeptPalette() { QApplication::setPalette(m_palette); }

private:
    QPalette m_palette = QApplication::palette();
};

class KeptFont {
public:
    ~KeptFont() { QApplication::setFont(m_font); }

private:
    QFont m_font = QApplication::font();
};

TEST(LinuxWording, NoTextOfEitherPageNamesAMacItsKeychainItsMenuBarOrItsSettings)
{
    FamilyHarness unreadable;
    unreadable.storePairing();
    unreadable.store.fail(fake::MemorySecretStore::Call::copyMatching, -25308);
    unreadable.start();
    EXPECT_EQ(textOf(unreadable.find<QWidget>("connect-login")), "登录时打开 Brelo");

    FamilyHarness paired;
    paired.storePairing();
    paired.loginItems.failRegister(5);
    paired.start();
    paired.find<QCheckBox>("login")->click();
    paired.settle();

    for (FamilyHarness* h : {&unreadable, &paired}) {
        for (const std::string& text : allTexts(h->family())) {
            for (const char* word : {"Mac ", "Mac。", "钥匙串", "菜单栏", "系统设置"}) {
                EXPECT_THAT(text, testing::Not(testing::HasSubstr(word)));
            }
        }
    }
    EXPECT_THAT(allTexts(unreadable.family()), testing::Contains("重新连接这台电脑"));
    EXPECT_THAT(
        allTexts(paired.family()),
        testing::Contains("登录启动未按预期生效。请检查自动启动文件夹（~/.config/autostart）中的 Brelo 启动项。"));
}

TEST(WithoutATray, ThePairingPageOffersQuitAndSendsTheUserBackToBrelo)
{
    struct Case {
        bool tray;
        const char* note;
    };
    for (const Case c : {Case{true, "可取消任一选项。关闭窗口后仍会共享，托盘图标可随时暂停或退出。"},
                         Case{false, "可取消任一选项。关闭窗口后仍会共享，再次打开 Brelo 可随时暂停或退出。"}}) {
        FamilyHarness h;
        h.tray = c.tray;
        h.start();
        EXPECT_THAT(allTexts(h.family()), testing::Contains(c.note)) << c.tray;
        ASSERT_TRUE(h.shown("pair-quit"));
        EXPECT_EQ(textOf(h.find<QWidget>("pair-quit")), "退出 Brelo");
        h.find<QPushButton>("pair-quit")->click();
        EXPECT_EQ(h.quits, 1);
    }
}

class Keyboard : public testing::Test {
protected:
    void open()
    {
        h.start();
        h.family().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&h.family()));
    }
    void type(const char* text)
    {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(text));
        h.settle();
    }
    void press(Qt::Key key)
    {
        QTest::keyClick(QApplication::focusWidget(), key);
        h.settle();
    }

    FamilyHarness h;
};

TEST_F(Keyboard, UnpairedTheCodeFieldTakesTheFirstKeysAndReturnConnects)
{
    open();
    type("482 913");
    EXPECT_EQ(h.form().code(), "482913");
    EXPECT_TRUE(h.form().shareOnConnect()) << "the space went into the field, not to a checkbox";

    press(Qt::Key_Return);
    EXPECT_FALSE(h.waiting("connect")) << "connect is not enabled without the consent";
    h.find<QCheckBox>("pair-consent")->click();
    h.settle();
    h.find<QLineEdit>("pair-code")->setFocus();
    press(Qt::Key_Return);
    ASSERT_TRUE(h.waiting("connect"));
    h.answer(*h.waiting("connect"), 200, connectReply);
    EXPECT_TRUE(h.client().link());
}

TEST_F(Keyboard, ReturnInTheTestSheetVerifiesAndEscapeClosesIt)
{
    h.storePairing();
    open();
    h.find<QPushButton>("test-code")->click();
    h.settle();
    TestCodeSheet& sheet = h.family().sheet();
    ASSERT_TRUE(sheet.isVisible());
    QLineEdit* field = h.find<QLineEdit>("test-code-field");
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("654321"));
    h.settle();
    QTest::keyClick(field, Qt::Key_Return);
    h.settle();
    ASSERT_TRUE(h.waiting("test-pair"));
    h.answer(*h.waiting("test-pair"), 200, R"({"verified":true})");
    EXPECT_TRUE(sheet.isVisible()) << "Return verifies, it does not close";

    QTest::keyClick(field, Qt::Key_Escape);
    h.settle();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(h.form().showingTest());
}

TEST(CodeField, APasteLongerThanTheFieldIsCutBeforeItBecomesTheCode)
{
    FamilyHarness h;
    h.start();
    QLineEdit* field = h.find<QLineEdit>("pair-code");
    // A character outside the basic plane straddles the limit: it is left out whole.
    const std::string text = std::string(static_cast<std::size_t>(field->maxLength()) - 1, 'a') + "😀" + "tail";
    h.clipboard.setText(text);
    h.find<QPushButton>("pair-paste")->click();
    h.settle();
    EXPECT_EQ(h.form().code(), textOf(field)) << "the form holds what the field shows";
    EXPECT_EQ(h.form().code().size(), static_cast<std::size_t>(field->maxLength()) - 1);
}

TEST(CodeField, TheFieldsAreNamedByWhatTheyAsk)
{
    FamilyHarness h;
    h.storePairing();
    h.start();
    h.find<QPushButton>("test-code")->click();
    h.settle();
    EXPECT_EQ(h.find<QLineEdit>("test-code-field")->accessibleName().toStdString(), "6 位数字配对码");
    EXPECT_EQ(h.find<QCheckBox>("login")->accessibleName().toStdString(), "登录时打开 Brelo");
}

TEST(LargerFonts, CheckboxTextsWrapAndTheContentScrollsUnderTheHeaderOnASmallScreen)
{
    const KeptFont kept;
    QFont large = QApplication::font();
    large.setPointSizeF(20);
    QApplication::setFont(large);

    FamilyHarness h;
    h.start();
    QWidget& family = h.family();
    EXPECT_EQ(family.width(), 500);
    const int available = family.screen()->availableGeometry().height();
    EXPECT_LE(family.height(), available) << "the window fits the screen";

    auto* scroll = family.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "what does not fit scrolls";
    EXPECT_FALSE(scroll->isAncestorOf(h.find<QWidget>("status-title"))) << "the header stays";
    EXPECT_TRUE(scroll->isAncestorOf(h.find<QWidget>("pair-submit")));

    for (const QCheckBox* box : family.findChildren<QCheckBox*>()) {
        const auto* label = box->parentWidget()->findChild<QLabel*>();
        if (!box->isVisibleTo(&family)) {
            continue;
        }
        EXPECT_LE(label->mapTo(&family, QPoint(label->width(), 0)).x(), family.width()) << textOf(label);
        EXPECT_EQ(label->height(), label->heightForWidth(label->width())) << textOf(label) << " is cut";
    }
    const auto* consent = h.find<QCheckBox>("pair-consent")->parentWidget()->findChild<QLabel*>();
    EXPECT_GT(consent->height(), 2 * QFontMetrics(consent->font()).height() - 2) << "the consent wraps";
}

// A dark palette as a settings tool might set it: no placeholder colour of its own.
QPalette darkPalette()
{
    QPalette dark;
    const QColor text(230, 230, 230);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, QColor(43, 43, 43));
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, QColor(30, 30, 30));
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, QColor(60, 60, 60));
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::Highlight, QColor(61, 174, 233));
        dark.setColor(group, QPalette::HighlightedText, Qt::white);
        dark.setColor(group, QPalette::Link, QColor(41, 128, 185));
    }
    return dark;
}

// The texts of the window, each with its colour, its background and the ratio it needs.
struct Reading {
    std::string text;
    double ratio;
    double needed;
};

// The face of the button as drawn, beside its text: just inside the frame, halfway down.
QColor paintedFace(QPushButton& button)
{
    const QImage image = button.grab().toImage();
    return image.pixelColor(2, image.height() / 2);
}

std::vector<Reading> readings(QWidget& root)
{
    std::vector<Reading> result;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        const QPalette palette = widget->palette();
        const QFont font = widget->font();
        const bool large = font.bold() && font.pointSizeF() >= 14;
        const double needed = large ? 3.0 : ui::textContrast;
        if (qobject_cast<QLabel*>(widget) != nullptr) {
            result.push_back({textOf(widget),
                              ui::contrast(palette.color(QPalette::Active, QPalette::WindowText),
                                           palette.color(QPalette::Active, QPalette::Window)),
                              needed});
        } else if (auto* button = qobject_cast<QPushButton*>(widget);
                   button != nullptr && button->isVisible() && button->isEnabled()) {
            // Against the face as the style paints it, which is not the palette's colour.
            // A disabled control need not read.
            result.push_back({textOf(widget),
                              ui::contrast(palette.color(QPalette::Active, QPalette::ButtonText), paintedFace(*button)),
                              needed});
        }
    }
    return result;
}

void expectReadable(QWidget& root, const char* palette)
{
    for (const Reading& reading : readings(root)) {
        EXPECT_GE(reading.ratio, reading.needed) << palette << ": " << reading.text;
    }
}

TEST(Colours, EveryTextReadsInTheLightAndTheDarkPaletteAndFollowsASwitch)
{
    const KeptPalette kept;
    QApplication::setPalette(QApplication::style()->standardPalette());
    FamilyHarness h;
    h.storePairing();
    h.loginItems.failRegister(5);
    h.start();
    h.client().setVerification("");
    h.find<QCheckBox>("login")->click();
    h.settle();
    expectReadable(h.family(), "light");
    const QColor lightSecondary = ui::colour(h.find<QWidget>("version"));

    QApplication::setPalette(darkPalette());
    h.settle();
    expectReadable(h.family(), "dark, switched to while running");
    EXPECT_NE(ui::colour(h.find<QWidget>("version")), lightSecondary);
    EXPECT_EQ(ui::colour(h.find<QWidget>("status-title")), ui::teal()) << "the accent follows the palette";

    FamilyHarness darkFromTheStart;
    darkFromTheStart.start();
    darkFromTheStart.form().setCode("12a");
    darkFromTheStart.settle();
    EXPECT_EQ(ui::colour(darkFromTheStart.find<QWidget>("pair-guidance")), ui::orange());
    expectReadable(darkFromTheStart.family(), "dark from the start");
}

} // namespace
} // namespace brelo::test
