// Pairing: restoring the stored pairing, pairing with a code, testing a code and
// unlinking.
#include "tests/main/client/ClientHarness.h"

#include "main/records/RecordsJson.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace brelo::test {
namespace {

using fake::MemoryFiles;
using fake::MemorySecretStore;

const std::string restoreFailed = "原配对不可用。可用新增设备码或恢复码重新连接，无需输入电脑密码。";
const std::string generic = "未能完成连接。请检查网络或磁盘空间后重试。";
const std::filesystem::path folder = "/home/child/.local/share/Brelo";

LocalData recorded(bool web)
{
    LocalData local;
    local.web = web;
    local.pending = spansFrom(1'699'990'000, 2);
    local.rules.version = 6;
    return local;
}

struct RestoreCase {
    std::string name;
    std::function<void(ClientHarness&)> arrange;
    std::optional<Link> link;
    LocalData local;
    bool unavailable;
    std::string message;
    std::string browser;
};

class ClientRestore : public testing::TestWithParam<RestoreCase> {};

TEST_P(ClientRestore, StartsFromWhatIsStored)
{
    const RestoreCase& c = GetParam();
    ClientHarness h;
    c.arrange(h);
    const Client& client = h.start();
    EXPECT_EQ(client.link(), c.link);
    EXPECT_EQ(client.local(), c.local);
    EXPECT_EQ(client.vaultUnavailable(), c.unavailable);
    EXPECT_EQ(client.message(), c.message);
    EXPECT_EQ(client.browser(), c.browser);
}

void plantDataFile(ClientHarness& h, std::string_view content)
{
    h.storePairing(firstLink, std::nullopt);
    h.files.put(Vault::file(h.vault()).value(), asBytes(content));
}

INSTANTIATE_TEST_SUITE_P(
    Storage, ClientRestore,
    testing::Values(
        RestoreCase{"nothingStored", [](ClientHarness&) {}, std::nullopt, LocalData{}, false, "尚未连接", "off"},
        RestoreCase{"pairingWithData", [](ClientHarness& h) { h.storePairing(firstLink, recorded(true)); }, firstLink,
                    recorded(true), false, "等待同步", "waiting"},
        RestoreCase{"pairingWithDataWithoutSites", [](ClientHarness& h) { h.storePairing(firstLink, recorded(false)); },
                    firstLink, recorded(false), false, "等待同步", "off"},
        RestoreCase{"pairingWithoutDataFile", [](ClientHarness& h) { h.storePairing(firstLink, std::nullopt); },
                    firstLink, LocalData{}, false, "等待同步", "off"},
        RestoreCase{"dataFileDamaged",
                    [](ClientHarness& h) { plantDataFile(h, "not sealed data, long enough to be opened"); },
                    std::nullopt, LocalData{}, true, restoreFailed, "off"},
        RestoreCase{"dataFileOfAnotherPairing",
                    [](ClientHarness& h) {
                        h.storePairing(firstLink, std::nullopt);
                        ASSERT_TRUE(Vault::save(h.vault(), recorded(true), secondLink));
                    },
                    std::nullopt, LocalData{}, true, restoreFailed, "off"},
        RestoreCase{"recordDamaged",
                    [](ClientHarness& h) {
                        h.storePairing(firstLink, recorded(true));
                        h.files.put(folder / "pairing-v2.json", asBytes("{\"id\":"));
                    },
                    std::nullopt, LocalData{}, true, restoreFailed, "off"},
        RestoreCase{"keyMissing",
                    [](ClientHarness& h) {
                        h.storePairing(firstLink, recorded(true));
                        ASSERT_TRUE(Vault::discard(h.vault(), Vault::current()));
                    },
                    std::nullopt, LocalData{}, true, restoreFailed, "off"},
        RestoreCase{"keychainLocked",
                    [](ClientHarness& h) {
                        h.storePairing(firstLink, recorded(true));
                        h.store.fail(MemorySecretStore::Call::copyMatching, -25308);
                    },
                    std::nullopt, LocalData{}, true, restoreFailed, "off"}),
    CaseName{});

TEST(ClientPair, AStoredPairingThatCannotBeReadIsReplacedByANewOne)
{
    ClientHarness h;
    h.storePairing(firstLink, recorded(true));
    h.files.put(folder / "pairing-v2.json", asBytes("{}"));
    h.start();
    ASSERT_TRUE(h.client().vaultUnavailable());
    h.pairWith(secondLink, false);
    EXPECT_FALSE(h.client().vaultUnavailable());
    EXPECT_EQ(Vault::get(h.vault()).value(), secondLink);
}

class ClientPairSuccess : public testing::TestWithParam<bool> {};

TEST_P(ClientPairSuccess, AdoptsTheLinkWithFreshLocalData)
{
    const bool shareSites = GetParam();
    ClientHarness h;
    h.start();
    h.client().pause();
    h.client().pair("123456", shareSites);
    EXPECT_TRUE(h.client().pairing());
    const auto id = h.waiting("connect");
    ASSERT_TRUE(id);
    EXPECT_EQ(h.http.request(*id).headers, (HttpHeaders{{"Content-Type", "application/json"}}));
    EXPECT_EQ(h.body(*id), nlohmann::json::parse(R"({"code":"123456","consent":true})"));
    EXPECT_EQ(h.store.size(), 1u);

    h.answer(*id, 200, encodeJson(secondLink).value());
    LocalData fresh;
    fresh.web = shareSites;
    fresh.additionalBrowsers = shareSites;
    EXPECT_EQ(h.client().link(), secondLink);
    EXPECT_EQ(h.client().local(), fresh);
    EXPECT_EQ(h.client().browser(), shareSites ? "waiting" : "off");
    EXPECT_EQ(h.client().message(), shareSites ? "连接成功，请点选要授权的浏览器。" : "连接成功，网站共享已关闭。");
    EXPECT_EQ(h.client().nextSync(), 0);
    EXPECT_FALSE(h.client().pairing());
    EXPECT_FALSE(h.client().vaultUnavailable());
    EXPECT_EQ(h.saved(), fresh);
    EXPECT_EQ(Vault::get(h.vault()).value(), secondLink);
    h.tick();
    EXPECT_TRUE(h.waiting("sync"));
}

INSTANTIATE_TEST_SUITE_P(SharingSites, ClientPairSuccess, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) { return row.param ? "on" : "off"; });

struct GuardCase {
    std::string name;
    std::function<void(ClientHarness&)> arrange;
    std::string code;
};

class ClientPairGuards : public testing::TestWithParam<GuardCase> {};

TEST_P(ClientPairGuards, RefuseWithoutAnyChange)
{
    const GuardCase& c = GetParam();
    ClientHarness h;
    c.arrange(h);
    const std::size_t requests = h.http.requestCount();
    const bool pairing = h.client().pairing();
    const std::string message = h.client().message();
    h.client().pair(c.code, true);
    EXPECT_EQ(h.http.requestCount(), requests);
    EXPECT_EQ(h.client().pairing(), pairing);
    EXPECT_EQ(h.client().message(), message);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ClientPairGuards,
    testing::Values(GuardCase{"spaceInTheCode", [](ClientHarness& h) { h.start(); }, "123 456"},
                    GuardCase{"fiveDigits", [](ClientHarness& h) { h.start(); }, "12345"},
                    GuardCase{"sevenDigits", [](ClientHarness& h) { h.start(); }, "1234567"},
                    GuardCase{"fullWidthDigits", [](ClientHarness& h) { h.start(); },
                              "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96"},
                    GuardCase{"codeInASentence", [](ClientHarness& h) { h.start(); }, "code 123456"},
                    GuardCase{"whileWaiting",
                              [](ClientHarness& h) {
                                  h.start().pair("123456", true);
                                  h.answer(*h.waiting("connect"), 429, "", {{"Retry-After", "1"}});
                                  ASSERT_EQ(h.client().waitSeconds(), 1);
                              },
                              "123456"},
                    GuardCase{"whilePairing", [](ClientHarness& h) { h.start().pair("123456", true); }, "654321"},
                    GuardCase{"whileTestingACode",
                              [](ClientHarness& h) {
                                  h.startPaired().testCode("654321");
                                  h.client().unlink();
                              },
                              "123456"},
                    GuardCase{"whilePaired", [](ClientHarness& h) { h.startPaired(); }, "123456"}),
    CaseName{});

struct PairFailureCase {
    std::string name;
    std::function<void(ClientHarness&)> arrange;
    std::function<void(ClientHarness&, std::size_t)> respond; // none: no request may go out
    std::string message;
    std::int64_t wait;
};

void replyStatus(ClientHarness& h, std::size_t id, long status, HttpHeaders headers = {})
{
    h.answer(id, status, "", std::move(headers));
}

PairFailureCase rateLimited(std::string name, std::optional<std::string> retryAfter, std::int64_t wait)
{
    HttpHeaders headers;
    if (retryAfter) {
        headers.emplace_back("Retry-After", *retryAfter);
    }
    return PairFailureCase{std::move(name), [](ClientHarness&) {},
                           [headers](ClientHarness& h, std::size_t id) { replyStatus(h, id, 429, headers); },
                           "尝试次数过多，请等待倒计时结束。", wait};
}

PairFailureCase status(std::string name, long code, std::string message)
{
    return PairFailureCase{std::move(name), [](ClientHarness&) {},
                           [code](ClientHarness& h, std::size_t id) { replyStatus(h, id, code); }, std::move(message),
                           0};
}

void acceptCode(ClientHarness& h, std::size_t id)
{
    h.answer(id, 200, encodeJson(secondLink).value());
}

class ClientPairFailures : public testing::TestWithParam<PairFailureCase> {};

TEST_P(ClientPairFailures, ReportTheKindAndKeepNoSlot)
{
    const PairFailureCase& c = GetParam();
    ClientHarness h;
    h.start();
    c.arrange(h);
    h.client().pair("123456", true);
    const auto id = h.waiting("connect");
    ASSERT_EQ(id.has_value(), static_cast<bool>(c.respond));
    if (c.respond) {
        c.respond(h, *id);
    }

    EXPECT_EQ(h.client().message(), c.message);
    EXPECT_EQ(h.client().waitSeconds(), c.wait);
    EXPECT_FALSE(h.client().pairing());
    EXPECT_FALSE(h.client().link());
    EXPECT_EQ(h.client().local(), LocalData{});
    EXPECT_EQ(h.client().browser(), "off");
    EXPECT_EQ(h.store.size(), 0u);
    EXPECT_FALSE(Vault::current());

    // The wait ends at the wall-clock moment it announced.
    h.tick();
    EXPECT_EQ(h.client().waitSeconds(), std::max<std::int64_t>(c.wait - 1, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ClientPairFailures,
    testing::Values(
        rateLimited("retryAfterZero", "0", 1), rateLimited("retryAfterNegative", "-5", 1),
        rateLimited("retryAfterTwoMinutes", "120", 120), rateLimited("retryAfterTenMinutes", "600", 300),
        rateLimited("retryAfterAbsent", std::nullopt, 10),
        rateLimited("retryAfterADate", "Wed, 21 Oct 2026 07:28:00 GMT", 10),
        status("codeRefused", 403, "号码无效、已使用或已过期。请核对最新的 6 位设备码。"),
        status("unauthorised", 401, generic), status("serverError", 500, generic),
        PairFailureCase{"transport", [](ClientHarness&) {},
                        [](ClientHarness& h, std::size_t id) {
                            h.http.fail(id, HttpError{6});
                            h.loop.runPending();
                        },
                        generic, 0},
        PairFailureCase{"replyThatIsNotALink", [](ClientHarness&) {},
                        [](ClientHarness& h, std::size_t id) { h.answer(id, 200, R"({"token":"t"})"); }, generic, 0},
        PairFailureCase{"keychainRefusesTheSlot",
                        [](ClientHarness& h) { h.store.fail(MemorySecretStore::Call::add, -25308); }, nullptr,
                        "本机密钥环暂不可写（系统代码 -25308）。请先确认登录密钥环已解锁。", 0},
        PairFailureCase{"slotReadsBackWrong", [](ClientHarness& h) { h.store.readBack(Bytes(32, 1)); }, nullptr,
                        "本机密钥环暂不可写（系统代码 -26275）。请先确认登录密钥环已解锁。", 0},
        PairFailureCase{"folderCannotBeMade",
                        [](ClientHarness& h) { h.files.fail(MemoryFiles::Step::createDirectories, EACCES); }, nullptr,
                        generic, 0},
        PairFailureCase{"recordCannotBeWritten",
                        [](ClientHarness& h) { h.files.fail(MemoryFiles::Step::create, ENOSPC); }, acceptCode, generic,
                        0},
        PairFailureCase{"linkCannotBeSealed", [](ClientHarness& h) { h.crypto.failSeal = true; }, acceptCode,
                        "本机密钥环暂不可写（系统代码 -26275）。请先确认登录密钥环已解锁。", 0}),
    CaseName{});

TEST(ClientPair, PairingOpensAgainWhenTheWaitIsOver)
{
    ClientHarness h;
    h.start().pair("123456", true);
    h.answer(*h.waiting("connect"), 429, "", {{"Retry-After", "2"}});
    h.client().pair("123456", true);
    EXPECT_EQ(h.requestsTo("connect"), 1u);
    h.ticks(2);
    ASSERT_EQ(h.client().waitSeconds(), 0);
    h.pairWith(firstLink, true);
    EXPECT_EQ(h.client().link(), firstLink);
}

struct CodeTestCase {
    std::string name;
    std::function<void(ClientHarness&, std::size_t)> respond;
    std::string verification;
};

class ClientCodeTest : public testing::TestWithParam<CodeTestCase> {};

TEST_P(ClientCodeTest, ReportsInTheVerificationLineOnly)
{
    const CodeTestCase& c = GetParam();
    ClientHarness h;
    h.startPaired(recorded(true));
    const LocalData local = h.client().local();
    const std::string message = h.client().message();
    h.client().testCode("654321");
    EXPECT_TRUE(h.client().pairing());
    EXPECT_EQ(h.client().verification(), "正在验证…");
    const auto id = h.waiting("test-pair");
    ASSERT_TRUE(id);
    EXPECT_EQ(h.http.request(*id).headers.back(),
              (std::pair<std::string, std::string>{"Authorization", "Bearer token-1"}));
    EXPECT_EQ(h.body(*id), nlohmann::json::parse(R"({"code":"654321"})"));

    c.respond(h, *id);
    EXPECT_EQ(h.client().verification(), c.verification);
    EXPECT_FALSE(h.client().pairing());
    EXPECT_EQ(h.client().link(), firstLink);
    EXPECT_EQ(h.client().local(), local);
    EXPECT_EQ(h.client().message(), message);
    EXPECT_EQ(h.client().waitSeconds(), 0);
}

const std::string codeTestFailed = "验证失败，请检查网络和配对状态。";

INSTANTIATE_TEST_SUITE_P(
    Answers, ClientCodeTest,
    testing::Values(CodeTestCase{"verified", [](auto& h, std::size_t id) { h.answer(id, 200, R"({"verified":true})"); },
                                 "验证成功。原配对和历史记录已保留。"},
                    CodeTestCase{"notVerified",
                                 [](auto& h, std::size_t id) { h.answer(id, 200, R"({"verified":false})"); },
                                 "未通过验证。"},
                    CodeTestCase{"rateLimited",
                                 [](auto& h, std::size_t id) {
                                     h.answer(id, 429, "", {{"Retry-After", "30"}});
                                 },
                                 "尝试次数过多，请等 5 分钟再试。"},
                    CodeTestCase{"otherAccount", [](auto& h, std::size_t id) { h.answer(id, 403); },
                                 "请使用同一个家长账号生成的有效设备码。"},
                    CodeTestCase{"unauthorised", [](auto& h, std::size_t id) { h.answer(id, 401); }, codeTestFailed},
                    CodeTestCase{"serverError", [](auto& h, std::size_t id) { h.answer(id, 500); }, codeTestFailed},
                    CodeTestCase{"transport",
                                 [](auto& h, std::size_t id) {
                                     h.http.fail(id, HttpError{7});
                                     h.loop.runPending();
                                 },
                                 codeTestFailed},
                    CodeTestCase{"replyThatDoesNotDecode",
                                 [](auto& h, std::size_t id) { h.answer(id, 200, R"({"verified":1})"); },
                                 codeTestFailed}),
    CaseName{});

TEST(ClientCodeTestGuards, NeedAPairingAValidCodeAndNoRequestInFlight)
{
    ClientHarness unpaired;
    unpaired.start().testCode("654321");
    EXPECT_EQ(unpaired.http.requestCount(), 0u);
    EXPECT_EQ(unpaired.client().verification(), "");

    ClientHarness h;
    h.startPaired();
    h.client().testCode("65432 1");
    EXPECT_EQ(h.http.requestCount(), 0u);
    EXPECT_FALSE(h.client().pairing());
    h.client().testCode("654321");
    h.client().testCode("111111");
    EXPECT_EQ(h.requestsTo("test-pair"), 1u);
}

TEST(ClientCodeTest, AnAnswerAfterUnlinkingIsDroppedButAFailureIsShown)
{
    ClientHarness h;
    h.startPaired();
    h.client().testCode("654321");
    h.client().unlink();
    EXPECT_TRUE(h.client().pairing());
    h.answer(*h.waiting("test-pair"), 200, R"({"verified":true})");
    EXPECT_EQ(h.client().verification(), "");
    EXPECT_FALSE(h.client().pairing());

    ClientHarness failing;
    failing.startPaired();
    failing.client().testCode("654321");
    failing.client().unlink();
    failing.answer(*failing.waiting("test-pair"), 500);
    EXPECT_EQ(failing.client().verification(), codeTestFailed);
    EXPECT_FALSE(failing.client().pairing());
}

// A controller with something in every field that unlinking clears.
void fillEverything(ClientHarness& h)
{
    LocalData local = recorded(true);
    local.rules.apps["com.example.game"] = "Game";
    local.issue = true;
    h.startPaired(local);
    h.showFront("com.apple.Safari", "Safari", 77);
    h.scripting.answer(77, ScriptingError{-1743});
    h.ticksRefusingSyncs(1);
    h.showFront("com.example.game", "Game");
    h.ticksRefusingSyncs(1);
    h.client().testCode("654321");
    h.answer(*h.waiting("test-pair"), 200, R"({"verified":true})");
    h.desktop.setClocks(h.desktop.wallClock() - 600, h.desktop.systemUptime() + 1);
    h.loop.advance(1.0);
    h.refuseSync();
    h.notifications.post(NotificationCenter::workspace, notification::screensDidSleep);
    ASSERT_FALSE(h.client().notice().empty());
    ASSERT_FALSE(h.client().verification().empty());
    ASSERT_FALSE(h.client().browserDetail().empty());
    ASSERT_FALSE(h.client().failed().empty());
    ASSERT_FALSE(h.client().denied().empty());
    ASSERT_FALSE(h.client().browserAccess().empty());
    ASSERT_TRUE(h.client().drift());
}

void expectCleared(const Client& client)
{
    EXPECT_FALSE(client.link());
    EXPECT_EQ(client.local(), LocalData{});
    EXPECT_EQ(client.browser(), "off");
    EXPECT_EQ(client.notice(), "");
    EXPECT_EQ(client.verification(), "");
    EXPECT_EQ(client.browserDetail(), "");
    EXPECT_TRUE(client.failed().empty());
    EXPECT_TRUE(client.denied().empty());
    EXPECT_TRUE(client.browserAccess().empty());
    EXPECT_FALSE(client.drift());
    EXPECT_EQ(client.title(), "未连接");
}

TEST(ClientUnlink, ForgetsThePairingAndEverythingRecorded)
{
    ClientHarness h;
    fillEverything(h);
    const double nextSync = h.client().nextSync();
    const auto dataFile = Vault::file(h.vault()).value();
    ASSERT_TRUE(h.files.content(dataFile));

    h.client().unlink();
    expectCleared(h.client());
    EXPECT_EQ(h.client().message(), "已停止共享，已清除本机配对和缓存");
    EXPECT_EQ(h.store.size(), 0u);
    EXPECT_FALSE(h.files.content(dataFile));
    EXPECT_FALSE(Vault::get(h.vault()).value());
    // Left as they were.
    EXPECT_EQ(h.client().nextSync(), nextSync);
    EXPECT_EQ(h.client().away(), std::set<std::string>{"screen"});
    // Nothing is sent and nothing is written under the old pairing.
    const std::size_t requests = h.http.requestCount();
    h.ticks(15);
    EXPECT_EQ(h.http.requestCount(), requests);
}

TEST(ClientUnlink, NamesTheKeychainItemWhenTheStorageCannotBeCleared)
{
    ClientHarness h;
    fillEverything(h);
    h.files.fail(MemoryFiles::Step::create, EIO);
    h.client().unlink();
    expectCleared(h.client());
    EXPECT_EQ(h.client().message(), "请在密钥环中移除 app.brelo.client");
}

} // namespace
} // namespace brelo::test
