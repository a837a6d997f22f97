#include "main/protocol/MessagesJson.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace brelo {
namespace {

template <class T>
bool decodes(std::string_view text)
{
    return decodeJson<T>(text).has_value();
}

struct Decoding {
    const char* name;
    std::function<bool(std::string_view)> decodes;
    const char* text;
    bool expected;
};

TEST(MessagesJson, ReadsRepliesStrictly)
{
    const std::vector<Decoding> cases = {
        {"a connect reply with all three texts", decodes<Link>, R"({"token":"t","child":"Ann","name":"Mac"})", true},
        {"a connect reply lacking child", decodes<Link>, R"({"token":"t","name":"Mac"})", false},
        {"a sync reply", decodes<Response>, R"({"rules":{"apps":{},"sites":[],"version":0},"drift":false})", true},
        {"a sync reply with extra keys", decodes<Response>,
         R"({"rules":{"apps":{},"sites":[],"version":3,"colour":1},"drift":false,"next":{"a":[1]}})", true},
        {"a sync reply whose rules lack version", decodes<Response>,
         R"({"rules":{"apps":{},"sites":[]},"drift":false})", false},
        {"a sync reply without rules", decodes<Response>, R"({"drift":false})", false},
        {"a sync reply with drift null", decodes<Response>,
         R"({"rules":{"apps":{},"sites":[],"version":0},"drift":null})", false},
        {"a sync reply with drift as text", decodes<Response>,
         R"({"rules":{"apps":{},"sites":[],"version":0},"drift":"false"})", false},
        {"a sync reply that is an array", decodes<Response>, R"([{"rules":{},"drift":false}])", false},
        {"a test-pair reply saying no", decodes<Verified>, R"({"verified":false})", true},
        {"a test-pair reply with verified as a number", decodes<Verified>, R"({"verified":1})", false},
        {"a test-pair reply without verified", decodes<Verified>, R"({})", false},
        {"a sync request with a span lacking state", decodes<Sync>,
         R"({"clock":1,"paused":false,"browser":"off","version":0,"issue":false,"samples":[{"start":1,"stop":2}]})",
         false},
        {"a test-pair request with a number as code", decodes<std::map<std::string, std::string>>, R"({"code":123456})",
         false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(row.decodes(row.text), row.expected) << row.name;
    }
}

template <class T>
void expectRoundTrip(const T& value)
{
    const auto text = encodeJson(value);
    ASSERT_TRUE(text);
    EXPECT_EQ(decodeJson<T>(*text), value) << *text;
}

TEST(MessagesJson, ReadsBackWhatItWrites)
{
    expectRoundTrip(Pair{"012345", true});
    expectRoundTrip(std::map<std::string, std::string>{{"code", "999999"}});
    expectRoundTrip(Verified{true});
    Rules rules;
    rules.apps = {{"com.game", "游戏"}};
    rules.sites = {"video.test"};
    rules.version = -4;
    expectRoundTrip(Response{rules, true});
    const Sync sync{1700000000, false,
                    "ready",    9,
                    true,       {Span(10, 12, "active", "com.app", "应用", "news.test"), Span(12, 13, "switch")}};
    expectRoundTrip(sync);
    const auto ordered = JsonCodec<Sync>::text(sync);
    ASSERT_TRUE(ordered);
    EXPECT_EQ(decodeJson<Sync>(*ordered), sync);
}

TEST(MessagesJson, HasNoSyncTextForATextThatIsNotUtf8)
{
    EXPECT_FALSE(JsonCodec<Sync>::text(Sync{0, false, "off\xc3", 0, false, {}}));
    EXPECT_FALSE(JsonCodec<Sync>::text(Sync{0, false, "off", 0, false, {Span(1, 2, "active", "\xff")}}));
}

} // namespace
} // namespace brelo
