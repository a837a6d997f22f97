#include "tests/tools/ServiceHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brelo::test {
namespace {

using testing::MatchesRegex;

// A six-digit code that differs from the given one.
std::string otherThan(const std::string& code)
{
    std::string other = code;
    other[0] = other[0] == '9' ? '0' : static_cast<char>(other[0] + 1);
    return other;
}

TEST_F(ServiceTest, DeviceCodeConnectsOnceWithTheNamesItWasIssuedFor)
{
    start();
    const auto code = issueCode({"--child", "小红", "--device-name", "客厅电脑"});
    EXPECT_THAT(code, MatchesRegex("[0-9]{6}"));

    const auto reply = connect(code);
    ASSERT_EQ(reply.status, 200);
    const auto link = reply.json();
    ASSERT_TRUE(link.is_object());
    EXPECT_EQ(link.size(), 3u);
    EXPECT_EQ(link["child"], "小红");
    EXPECT_EQ(link["name"], "客厅电脑");
    EXPECT_THAT(link["token"].get<std::string>(), MatchesRegex("[A-Za-z0-9_-]{43}"));

    EXPECT_EQ(connect(code).status, 403);

    const auto defaults = connect(issueCode()).json();
    EXPECT_EQ(defaults["child"], "小明");
    EXPECT_EQ(defaults["name"], "Brelo 测试机");
    EXPECT_NE(defaults["token"], link["token"]);

    const auto devices = command({"devices"}).jsonLines();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]["child"], "小红");
    EXPECT_EQ(devices[0]["name"], "客厅电脑");
    EXPECT_EQ(devices[0]["parent"], "family");
    EXPECT_EQ(devices[0]["revoked"], false);
}

TEST_F(ServiceTest, CodeExpiresTenMinutesAfterIssue)
{
    start(serviceTime);
    const auto fresh = issueCode({}, serviceTime - 599);
    const auto stale = issueCode({}, serviceTime - 600);
    EXPECT_EQ(connect(stale).status, 403);
    EXPECT_EQ(connect(fresh).status, 200);
}

TEST_F(ServiceTest, ConnectRefusesBodiesWithoutCodeAndConsent)
{
    start();
    const auto code = issueCode();
    const std::string bodies[] = {
        "",
        "{",
        "[]",
        R"({"code":")" + code + R"("})",
        R"({"consent":true})",
        R"({"code":123456,"consent":true})",
        R"({"code":null,"consent":true})",
        R"({"code":")" + code + R"(","consent":false})",
        R"({"code":")" + code + R"(","consent":"true"})",
        R"({"code":")" + code + R"(","consent":1})",
        R"({"code":")" + code + R"(","consent":null})",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(service().post("connect", body).status, 400);
    }
    // None of them used the code up or counted as a failed attempt.
    EXPECT_EQ(connect(code).status, 200);
}

TEST_F(ServiceTest, RepeatedFailuresFromOneAddressAreRefusedUntilTheWindowFrees)
{
    const std::int64_t earlier = serviceTime - 300;
    start(earlier);
    const auto token = pairDevice();
    EXPECT_EQ(connect("12345").status, 403);

    stop();
    start(serviceTime);
    const auto code = issueCode();
    for (const std::string& wrong : {otherThan(code), std::string("abcdef"), otherThan(code)}) {
        EXPECT_EQ(connect(wrong).status, 403) << wrong;
    }
    EXPECT_EQ(testPair(otherThan(code), token).status, 403);

    // The sixth attempt is refused even with the right code, on both endpoints, until
    // the oldest of the five failures is ten minutes old.
    const auto blocked = connect(code);
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.header("Retry-After"), "300");
    EXPECT_EQ(testPair(code, token).status, 429);

    stop();
    start(serviceTime + 299);
    EXPECT_EQ(connect(code).header("Retry-After"), "1");

    stop();
    start(serviceTime + 300);
    EXPECT_EQ(connect(code).status, 200);
}

TEST_F(ServiceTest, RecoveryCodeReconnectsTheDeviceKeepingItsHistory)
{
    start();
    const auto oldToken = pairDevice();
    const Json first = {{"start", serviceTime - 10}, {"stop", serviceTime - 9}, {"state", "away"}};
    const Json second = {{"start", serviceTime - 5}, {"stop", serviceTime - 4}, {"state", "away"}};
    ASSERT_EQ(sync(oldToken, Json::array({first})).status, 200);

    const auto code = recoveryCode(1);
    const auto reply = connect(code);
    ASSERT_EQ(reply.status, 200);
    const auto link = reply.json();
    EXPECT_EQ(link["child"], "小明");
    EXPECT_EQ(link["name"], "Brelo 测试机");
    const auto newToken = link["token"].get<std::string>();
    EXPECT_NE(newToken, oldToken);
    EXPECT_EQ(connect(code).status, 403);

    EXPECT_EQ(sync(oldToken, Json::array({second})).status, 401);
    EXPECT_EQ(sync(newToken, Json::array({second})).status, 200);

    const auto received = command({"received"}).jsonLines();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]["device"], 1);
    EXPECT_EQ(received[1]["device"], 1);
    const auto devices = command({"devices"}).jsonLines();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["revoked"], false);
}

TEST_F(ServiceTest, RecoveryCodeReconnectsARevokedDevice)
{
    start();
    const auto oldToken = pairDevice();
    ASSERT_EQ(command({"revoke", "--device", "1"}).exitCode, 0);
    const auto newToken = connect(recoveryCode(1)).json()["token"];
    ASSERT_TRUE(newToken.is_string());
    EXPECT_EQ(sync(newToken.get<std::string>()).status, 200);
    EXPECT_EQ(sync(oldToken).status, 401);
    EXPECT_EQ(command({"devices"}).jsonLines().at(0)["revoked"], false);
}

TEST_F(ServiceTest, TestPairVerifiesOnlyFreshDeviceCodesOfTheSameAccount)
{
    start(serviceTime);
    const auto token = pairDevice();
    const auto same = issueCode();
    const auto other = issueCode({"--parent", "another family"});
    const auto recovery = recoveryCode(1);
    const auto stale = issueCode({}, serviceTime - 600);

    struct Case {
        const char* what;
        std::string code;
        int status;
        std::optional<bool> verified;
    };
    const Case cases[] = {
        {"a fresh code of the same account", same, 200, true},  {"the same code again", same, 403, std::nullopt},
        {"a fresh code of another account", other, 200, false}, {"that code again", other, 403, std::nullopt},
        {"a recovery code", recovery, 403, std::nullopt},       {"an expired code", stale, 403, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = testPair(c.code, token);
        EXPECT_EQ(reply.status, c.status);
        if (c.verified) {
            EXPECT_EQ(reply.json(), (Json{{"verified", *c.verified}}));
        }
    }
    // The test adds no device and leaves the pairing as it was; the recovery code was not spent.
    EXPECT_EQ(command({"devices"}).jsonLines().size(), 1u);
    EXPECT_EQ(sync(token).status, 200);
}

TEST_F(ServiceTest, TestPairNeedsALiveTokenAndACode)
{
    start();
    const auto token = pairDevice();
    const auto code = issueCode();
    EXPECT_EQ(service().post("test-pair", Json{{"code", code}}.dump()).status, 401);
    EXPECT_EQ(testPair(code, "unknown").status, 401);
    for (const char* body : {"", "{", R"({})", R"({"code":123456})", R"({"code":null})", R"(["123456"])"}) {
        EXPECT_EQ(service().post("test-pair", body, token).status, 400) << body;
    }
    ASSERT_EQ(command({"revoke", "--device", "1"}).exitCode, 0);
    EXPECT_EQ(command({"devices"}).jsonLines().at(0)["revoked"], true);
    EXPECT_EQ(testPair(code, token).status, 401);
    // Refused tests do not spend the code.
    EXPECT_EQ(connect(code).status, 200);
}

} // namespace
} // namespace brelo::test
