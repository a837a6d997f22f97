// The pairing page: the guidance and its colour, the connect button's rules and labels,
// the connect flow with the service's answers, paste, and the unreadable pairing.
#include "tests/ui/FamilyHarness.h"
#include "ui/Style.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brelo::test {
namespace {

const std::string connectReply = R"({"token":"token-1","child":"小明","name":"MacBook Air"})";

class PairingPage : public testing::Test {
protected:
    void SetUp() override { h.start(); }

    void type(const char* text)
    {
        QTest::keyClicks(h.find<QLineEdit>("pair-code"), QString::fromUtf8(text));
        h.settle();
    }
    void click(const char* identifier)
    {
        h.find<QAbstractButton>(identifier)->click();
        h.settle();
    }
    std::string text(const char* identifier) { return textOf(h.find<QWidget>(identifier)); }
    bool enabled(const char* identifier) { return h.find<QWidget>(identifier)->isEnabled(); }
    QColor guidanceColour() { return ui::colour(h.find<QWidget>("pair-guidance")); }
    // Types a ready code and ticks the consent.
    void prepare(const char* code = "123456")
    {
        type(code);
        click("pair-consent");
    }

    FamilyHarness h;
};

TEST_F(PairingPage, EmptyCodeShowsTheSecondaryHintAndNothingCanBeSent)
{
    EXPECT_EQ(text("pair-guidance"), "输入 6 位数字，或粘贴完整短信。");
    EXPECT_EQ(guidanceColour(), ui::secondary());
    EXPECT_EQ(text("pair-submit"), "同意并连接");
    EXPECT_FALSE(enabled("pair-submit"));
    EXPECT_FALSE(enabled("pair-clear"));
    click("pair-consent");
    EXPECT_FALSE(enabled("pair-submit")) << "consent without a code";
    EXPECT_EQ(text("status-title"), "未连接");
    EXPECT_EQ(ui::colour(h.find<QWidget>("status-title")), ui::secondary());
    EXPECT_EQ(text("status-message"), "尚未连接");
    EXPECT_EQ(text("version"), "v0.1.0");
    EXPECT_FALSE(h.shown("open-console"));
}

TEST_F(PairingPage, AnUnrecognisedCodeIsOrangeAndKeepsTheButtonDisabled)
{
    click("pair-consent");
    type("12");
    EXPECT_EQ(text("pair-guidance"), "已输入 2 / 6 位，还差 4 位。");
    EXPECT_EQ(guidanceColour(), ui::orange());
    type("a");
    EXPECT_EQ(text("pair-guidance"), "输入了 3 个字符，未识别出配对码。请只粘贴 6 位数字。");
    EXPECT_EQ(guidanceColour(), ui::orange());
    EXPECT_FALSE(enabled("pair-submit"));
    EXPECT_TRUE(enabled("pair-clear"));

    click("pair-clear");
    EXPECT_EQ(text("pair-code"), "");
    EXPECT_EQ(guidanceColour(), ui::secondary());
}

TEST_F(PairingPage, ARecognisedCodeReplacesTheTextAndConsentEnablesTheButton)
{
    type("123 456");
    EXPECT_EQ(text("pair-code"), "123456");
    EXPECT_EQ(text("pair-guidance"), "已识别 6 位数字。请阅读说明并勾选下方同意框。");
    EXPECT_EQ(guidanceColour(), ui::secondary());
    EXPECT_FALSE(enabled("pair-submit"));

    click("pair-consent");
    EXPECT_EQ(text("pair-guidance"), "已识别 6 位数字，可以连接。");
    EXPECT_TRUE(enabled("pair-submit"));
}

TEST_F(PairingPage, AnEditThatLeavesTheCodeAsItWasStillShowsTheCode)
{
    type("123456");
    type(" ");
    EXPECT_EQ(h.form().code(), "123456");
    EXPECT_EQ(text("pair-code"), "123456") << "the field shows the form's code, not what was typed";
}

TEST_F(PairingPage, TheConsentNamesWhatIsSharedWithoutLosingItsTick)
{
    click("pair-consent");
    EXPECT_EQ(text("pair-consent"), "我同意将应用时长和前台网站域名共享给配对的家长");
    click("connect-web");
    EXPECT_FALSE(h.form().shareOnConnect());
    EXPECT_EQ(text("pair-consent"), "我同意将应用时长共享给配对的家长");
    EXPECT_TRUE(h.find<QCheckBox>("pair-consent")->isChecked());
}

TEST_F(PairingPage, ConnectingDisablesTheFormThenShowsThePairedPageWithTheOptionsApplied)
{
    click("connect-web");
    prepare("123-456");
    click("pair-submit");

    const auto request = h.waiting("connect");
    ASSERT_TRUE(request);
    EXPECT_EQ(nlohmann::json::parse(h.http.request(*request).body)["code"], "123456");
    EXPECT_EQ(text("pair-submit"), "正在连接…");
    for (const char* control : {"pair-submit", "pair-consent", "connect-web", "connect-login", "pair-code"}) {
        EXPECT_FALSE(h.find<QWidget>(control)->isEnabledTo(&h.family())) << control;
    }

    h.answer(*request, 200, connectReply);
    EXPECT_TRUE(h.shown("paired-title"));
    EXPECT_FALSE(h.shown("pair-code"));
    EXPECT_EQ(text("paired-title"), "小明  ·  MacBook Air");
    EXPECT_FALSE(h.client().local().web) << "website sharing was switched off before connecting";
    EXPECT_EQ(h.loginItems.registers(), 1);
    EXPECT_TRUE(h.form().launch());
    EXPECT_EQ(h.form().code(), "");
    EXPECT_FALSE(h.form().agree());
    EXPECT_EQ(text("status-title"), "正在共享");
    EXPECT_EQ(ui::colour(h.find<QWidget>("status-title")), ui::teal());
}

TEST_F(PairingPage, TheLoginOptionIsLeftAloneWhenSwitchedOff)
{
    click("connect-login");
    prepare();
    click("pair-submit");
    h.answer(*h.waiting("connect"), 200, connectReply);
    EXPECT_TRUE(h.client().link());
    EXPECT_EQ(h.loginItems.registers(), 0);
    EXPECT_EQ(h.loginItems.unregisters(), 0);
    EXPECT_FALSE(h.form().loginError());
}

TEST_F(PairingPage, ARefusedCodeKeepsTheFormForAnotherTry)
{
    prepare();
    click("pair-submit");
    h.answer(*h.waiting("connect"), 403);
    EXPECT_EQ(text("status-message"), "号码无效、已使用或已过期。请核对最新的 6 位设备码。");
    EXPECT_EQ(text("pair-code"), "123456");
    EXPECT_TRUE(h.find<QCheckBox>("pair-consent")->isChecked());
    EXPECT_TRUE(enabled("pair-submit"));
}

TEST_F(PairingPage, AWaitCountsDownOnTheButton)
{
    prepare();
    click("pair-submit");
    h.answer(*h.waiting("connect"), 429, "", {{"Retry-After", "42"}});
    EXPECT_EQ(text("pair-submit"), "42 秒后重试");
    EXPECT_FALSE(enabled("pair-submit"));
    h.tick();
    EXPECT_EQ(text("pair-submit"), "41 秒后重试");
    EXPECT_TRUE(enabled("pair-code")) << "the code can be corrected meanwhile";
}

TEST_F(PairingPage, PasteTakesTheCodeOutOfAMessage)
{
    struct Case {
        std::optional<std::string> clipboard;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"家长发来的设备码：482 913，10 分钟内有效。", "", "482913"},
        {"没有号码", "12", "没有号码"},
        {std::nullopt, "12", "12"},
    };
    for (const Case& c : cases) {
        h.form().setCode(c.before);
        h.clipboard.setText(c.clipboard);
        click("pair-paste");
        EXPECT_EQ(text("pair-code"), c.after) << c.clipboard.value_or("(no text)");
    }
}

TEST(PairingPageUnreadable, OffersToReconnectAndOpensTheConsole)
{
    FamilyHarness h;
    h.storePairing();
    h.store.fail(fake::MemorySecretStore::Call::copyMatching, -25300);
    h.start();
    EXPECT_TRUE(h.client().vaultUnavailable());
    EXPECT_EQ(textOf(h.find<QWidget>("status-message")),
              "原配对不可用。可用新增设备码或恢复码重新连接，无需输入电脑密码。");
    EXPECT_TRUE(h.shown("open-console"));
    EXPECT_THAT(h.misfitTexts(), testing::IsEmpty());
    h.find<QPushButton>("open-console")->click();
    EXPECT_EQ(h.consoleOpens, 1);
}

TEST(FamilyView, RendersOnceOnTheNextTurnAndShowsAVersionlessBuildAsV)
{
    FamilyHarness h;
    h.start("");
    EXPECT_EQ(textOf(h.find<QWidget>("version")), "v");
    h.form().setCode("1");
    h.form().setCode("12");
    EXPECT_EQ(textOf(h.find<QWidget>("pair-code")), "") << "nothing renders inside the change";
    h.settle();
    EXPECT_EQ(textOf(h.find<QWidget>("pair-code")), "12");
    EXPECT_EQ(h.family().width(), 500);
}

} // namespace
} // namespace brelo::test
