#include "main/protocol/Post.h"
#include "main/protocol/MessagesJson.h"
#include "platform/fake/FakeHttp.h"
#include "platform/fake/ManualLoop.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brelo {
namespace {

const std::string base = "https://family.test/api/";
const std::string validResponse =
    R"({"rules":{"apps":{"com.game":"Game"},"sites":["video.test"],"version":7},"drift":true})";

template <class Reply>
Task collect(PendingPost<Reply> pending, std::optional<Outcome<Reply>>* outcome)
{
    outcome->emplace(co_await pending);
}

// One line per outcome, so that a table row can name what it expects.
template <class Reply>
std::string describe(const std::optional<Outcome<Reply>>& outcome)
{
    if (!outcome) {
        return "no outcome";
    }
    if (outcome->hasValue()) {
        return "record";
    }
    if (const Failure* failure = outcome->error().failure()) {
        std::string text = "Failure " + std::to_string(failure->code);
        if (failure->retryAfter) {
            text += " retryAfter " + std::to_string(*failure->retryAfter);
        }
        return text;
    }
    const OtherError& other = *outcome->error().other();
    switch (other.kind) {
    case OtherError::Kind::encoding:
        return "encoding";
    case OtherError::Kind::address:
        return "address";
    case OtherError::Kind::transport:
        return "transport " + std::to_string(other.number);
    case OtherError::Kind::decoding:
        return "decoding";
    }
    return "unknown";
}

class PostTest : public ::testing::Test {
protected:
    // Starts a sync whose outcome arrives once the fake is answered and the loop has run.
    void startSync(std::optional<Outcome<Response>>* outcome, const std::optional<std::string>& token = "token-1",
                   Sync sync = {})
    {
        m_tasks.push_back(collect(post<Response>(http, base, "sync", sync, token), outcome));
    }

    // A coroutine still waiting at the end would never free its frame.
    void answerAll()
    {
        while (http.pendingCount() > 0) {
            http.reply(http.oldest(), 503, "");
        }
        loop.runPending();
    }

    ManualLoop loop;
    FakeHttp http{loop};

private:
    std::vector<Task> m_tasks;
};

TEST_F(PostTest, SendsTheRecordAsCompactJsonToTheBaseFollowedByTheEndpoint)
{
    std::optional<Outcome<Verified>> verified;
    const Task task =
        collect(post<Verified>(http, base, "test-pair", std::map<std::string, std::string>{{"code", "123456"}}, "t"),
                &verified);

    ASSERT_EQ(http.requestCount(), 1u);
    EXPECT_EQ(http.lastRequest().url, "https://family.test/api/test-pair");
    EXPECT_EQ(http.lastRequest().body, R"({"code":"123456"})");
    EXPECT_EQ(http.lastRequest().timeoutSeconds, 12);

    std::optional<Outcome<Link>> link;
    const Task other = collect(post<Link>(http, "https://family.test/api", "connect", Pair{"654321", true}), &link);
    EXPECT_EQ(http.lastRequest().url, "https://family.test/apiconnect") << "no slash is added or removed";
    EXPECT_EQ(http.lastRequest().body, R"({"code":"654321","consent":true})");
    answerAll();
}

TEST_F(PostTest, WritesTheSyncKeysInTheirOrderAndAnEmptySampleList)
{
    std::optional<Outcome<Response>> outcome;
    startSync(&outcome, "t", Sync{1700000000, true, "off", 2, true, {}});
    EXPECT_EQ(http.lastRequest().body,
              R"({"clock":1700000000,"paused":true,"browser":"off","version":2,"issue":true,"samples":[]})");
    answerAll();
}

TEST_F(PostTest, SendsTheBearerTokenVerbatimAndNoAuthorizationWithoutOne)
{
    std::optional<Outcome<Response>> first;
    std::optional<Outcome<Response>> second;
    startSync(&first, "a b\"c= ");
    startSync(&second, std::nullopt);

    const HttpHeaders withToken{{"Content-Type", "application/json"}, {"Authorization", "Bearer a b\"c= "}};
    const HttpHeaders withoutToken{{"Content-Type", "application/json"}};
    EXPECT_EQ(http.request(0).headers, withToken);
    EXPECT_EQ(http.request(1).headers, withoutToken);
    answerAll();
}

TEST_F(PostTest, DecodesTheReplyRecordOfStatus200)
{
    std::optional<Outcome<Response>> outcome;
    startSync(&outcome);
    http.reply(http.oldest(), 200, validResponse);
    EXPECT_FALSE(outcome) << "the outcome comes through the main loop";
    loop.runPending();

    ASSERT_EQ(describe(outcome), "record");
    const Response& response = outcome->value();
    EXPECT_EQ(response.rules.apps, (std::map<std::string, std::string>{{"com.game", "Game"}}));
    EXPECT_EQ(response.rules.sites, std::vector<std::string>{"video.test"});
    EXPECT_EQ(response.rules.version, 7);
    EXPECT_TRUE(response.drift);
}

struct Classification {
    const char* name;
    HttpResult result;
    const char* expected;
};

TEST_F(PostTest, ClassifiesEveryResult)
{
    const std::vector<Classification> cases = {
        {"200 with an empty body is a decoding error", HttpReply{200, {}, ""}, "decoding"},
        {"200 with text that is not JSON is a decoding error", HttpReply{200, {}, "<html>ok</html>"}, "decoding"},
        {"200 with JSON cut short is a decoding error", HttpReply{200, {}, R"({"rules":{"apps":{})"}, "decoding"},
        {"200 with a required key missing is a decoding error",
         HttpReply{200, {}, R"({"rules":{"apps":{},"sites":[],"version":1}})"}, "decoding"},
        {"200 with a text that is not UTF-8 is a decoding error",
         HttpReply{200, {}, "{\"rules\":{\"apps\":{\"\xff\":\"x\"},\"sites\":[],\"version\":1},\"drift\":false}"},
         "decoding"},
        {"200 with JSON nested beyond reason is a decoding error", HttpReply{200, {}, std::string(100000, '[')},
         "decoding"},
        {"201 with a valid body is a Failure", HttpReply{201, {}, validResponse}, "Failure 201"},
        {"204 is a Failure", HttpReply{204, {}, ""}, "Failure 204"},
        {"a redirect is a Failure with its code", HttpReply{302, {{"Location", "https://elsewhere.test/"}}, ""},
         "Failure 302"},
        {"500 without Retry-After has no hint", HttpReply{500, {}, "oops"}, "Failure 500"},
        {"429 carries its Retry-After", HttpReply{429, {{"Retry-After", "30"}}, ""}, "Failure 429 retryAfter 30"},
        {"a reply that is not HTTP is Failure 0 without a hint", HttpReply{0, {{"Retry-After", "5"}}, ""}, "Failure 0"},
        {"a transport error passes its number on", HttpError{28}, "transport 28"},
    };
    for (const auto& row : cases) {
        std::optional<Outcome<Response>> outcome;
        startSync(&outcome);
        if (const auto* reply = std::get_if<HttpReply>(&row.result)) {
            http.reply(http.oldest(), *reply);
        } else {
            http.fail(http.oldest(), std::get<HttpError>(row.result));
        }
        loop.runPending();
        EXPECT_EQ(describe(outcome), row.expected) << row.name;
    }
}

struct RetryAfter {
    const char* name;
    HttpHeaders headers;
    std::optional<std::int64_t> expected;
};

TEST_F(PostTest, ReadsRetryAfterOnlyAsAPlainInteger)
{
    const auto header = [](const char* value) { return HttpHeaders{{"Retry-After", value}}; };
    const std::vector<RetryAfter> cases = {
        {"plain digits", header("30"), 30},
        {"a plus sign", header("+30"), 30},
        {"a minus sign", header("-30"), -30},
        {"leading zeros", header("007"), 7},
        {"the largest 64-bit value", header("9223372036854775807"), INT64_MAX},
        {"the smallest 64-bit value", header("-9223372036854775808"), INT64_MIN},
        {"a header name in another case", {{"retry-AFTER", "12"}}, 12},
        {"no header", {}, std::nullopt},
        {"an empty value", header(""), std::nullopt},
        {"a space before", header(" 30"), std::nullopt},
        {"a space after", header("30 "), std::nullopt},
        {"a unit", header("30s"), std::nullopt},
        {"a fraction", header("1.5"), std::nullopt},
        {"an HTTP date", header("Wed, 21 Oct 2015 07:28:00 GMT"), std::nullopt},
        {"a plus sign alone", header("+"), std::nullopt},
        {"a minus sign alone", header("-"), std::nullopt},
        {"two signs", header("+-30"), std::nullopt},
        {"one past the largest 64-bit value", header("9223372036854775808"), std::nullopt},
        {"one below the smallest 64-bit value", header("-9223372036854775809"), std::nullopt},
        {"two fields, joined as HTTP does", {{"Retry-After", "30"}, {"Retry-After", "40"}}, std::nullopt},
    };
    for (const auto& row : cases) {
        std::optional<Outcome<Response>> outcome;
        startSync(&outcome);
        http.reply(http.oldest(), 429, "", row.headers);
        loop.runPending();
        const Failure* failure = outcome && !outcome->hasValue() ? outcome->error().failure() : nullptr;
        ASSERT_NE(failure, nullptr) << row.name;
        EXPECT_EQ(failure->code, 429);
        EXPECT_EQ(failure->retryAfter, row.expected) << row.name;
    }
}

TEST_F(PostTest, SendsNothingForARecordWithoutJsonText)
{
    std::optional<Outcome<Link>> outcome;
    const Task task = collect(post<Link>(http, base, "connect", Pair{"12345\xff", true}), &outcome);
    EXPECT_EQ(describe(outcome), "encoding") << "ready at once, without the main loop";
    EXPECT_EQ(http.requestCount(), 0u);
}

TEST_F(PostTest, SendsNothingWhenBaseAndEndpointAreNoUrl)
{
    for (const char* badBase : {"family.test/api/", "https://family test/api/", "", "https://family.test/a\npi/"}) {
        std::optional<Outcome<Link>> outcome;
        const Task task = collect(post<Link>(http, badBase, "connect", Pair{"123456", true}), &outcome);
        EXPECT_EQ(describe(outcome), "address") << badBase;
    }
    EXPECT_EQ(http.requestCount(), 0u);
}

TEST_F(PostTest, KeepsRequestsInFlightApart)
{
    std::optional<Outcome<Response>> first;
    std::optional<Outcome<Response>> second;
    startSync(&first);
    startSync(&second);
    ASSERT_EQ(http.pending(), (std::vector<std::size_t>{0, 1}));

    http.reply(1, 503, "");
    loop.runPending();
    EXPECT_EQ(describe(first), "no outcome");
    EXPECT_EQ(describe(second), "Failure 503");

    http.reply(0, 200, validResponse);
    loop.runPending();
    EXPECT_EQ(describe(first), "record");
}

} // namespace
} // namespace brelo
