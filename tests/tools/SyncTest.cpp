#include "tests/tools/ServiceHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace brelo::test {
namespace {

Json span(std::int64_t start, std::int64_t stop, const char* state)
{
    return Json{{"start", start}, {"stop", stop}, {"state", state}};
}

TEST_F(ServiceTest, SyncNeedsALiveBearerToken)
{
    start();
    const auto token = pairDevice();
    const std::string body = syncBody().dump();
    const std::string refused[] = {
        "",
        "Bearer",
        "Bearer ",
        "Bearer wrong",
        "bearer " + token,
        "Basic " + token,
        "Bearer " + token + "x",
        "Bearer  " + token,
    };
    for (const auto& authorization : refused) {
        SCOPED_TRACE(authorization);
        httplib::Headers headers;
        if (!authorization.empty()) {
            headers.emplace("Authorization", authorization);
        }
        const auto reply = service().send("POST", "/api/sync", headers, body);
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(reply.header("WWW-Authenticate"), "Bearer");
    }
    EXPECT_EQ(sync(token).status, 200);

    ASSERT_EQ(command({"revoke", "--device", "1"}).exitCode, 0);
    EXPECT_EQ(sync(token).status, 401);
}

TEST_F(ServiceTest, SpansSentAgainAreStoredOnce)
{
    start();
    const auto token = pairDevice();
    const Json samples = Json::array({
        {{"start", serviceTime - 60},
         {"stop", serviceTime - 30},
         {"state", "active"},
         {"app", "com.apple.Safari"},
         {"name", "Safari"},
         {"site", "example.com"}},
        span(serviceTime - 30, serviceTime - 29, "switch"),
        {{"start", serviceTime - 29}, {"stop", serviceTime - 28}, {"state", "idle"}, {"app", "a"}, {"site", nullptr}},
        // Differs from the one before only by an empty site instead of none.
        {{"start", serviceTime - 29}, {"stop", serviceTime - 28}, {"state", "idle"}, {"app", "a"}, {"site", ""}},
    });
    ASSERT_EQ(sync(token, samples).status, 200);
    ASSERT_EQ(sync(token, samples).status, 200);

    const auto received = command({"received"}).jsonLines();
    const std::vector<Json> expected{
        {{"device", 1},
         {"start", serviceTime - 60},
         {"stop", serviceTime - 30},
         {"state", "active"},
         {"app", "com.apple.Safari"},
         {"name", "Safari"},
         {"site", "example.com"}},
        {{"device", 1}, {"start", serviceTime - 30}, {"stop", serviceTime - 29}, {"state", "switch"}},
        {{"device", 1}, {"start", serviceTime - 29}, {"stop", serviceTime - 28}, {"state", "idle"}, {"app", "a"}},
        {{"device", 1},
         {"start", serviceTime - 29},
         {"stop", serviceTime - 28},
         {"state", "idle"},
         {"app", "a"},
         {"site", ""}},
    };
    EXPECT_EQ(received, expected);

    // The same span from another device is that device's own.
    const auto second = pairDevice();
    ASSERT_EQ(sync(second, Json::array({samples[1]})).status, 200);
    EXPECT_EQ(command({"received", "--device", "2"}).jsonLines().size(), 1u);
    EXPECT_EQ(command({"received", "--device", "1"}).jsonLines().size(), 4u);
}

TEST_F(ServiceTest, LongAndOddTextsAreStoredOnceLikeAnyOther)
{
    start();
    const auto token = pairDevice();
    const std::string longName(200'000, 'x'); // past what a database index entry can hold whole
    const std::string withNul("a\0b", 3);
    const Json samples = Json::array({
        {{"start", serviceTime - 60},
         {"stop", serviceTime - 50},
         {"state", "active"},
         {"app", "a"},
         {"name", longName}},
        {{"start", serviceTime - 50}, {"stop", serviceTime - 40}, {"state", "active"}, {"app", "b"}, {"name", withNul}},
    });
    ASSERT_EQ(sync(token, samples).status, 200);
    ASSERT_EQ(sync(token, samples).status, 200);

    const auto received = command({"received"}).jsonLines();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]["name"], longName);
    // PostgreSQL's text has no U+0000; there it is the replacement character.
    EXPECT_EQ(received[1]["name"], testDatabase(state()) ? "a\uFFFDb" : withNul);
}

TEST_F(ServiceTest, ConcurrentSyncsOfTheSameSpansStoreEachOnce)
{
    start();
    const auto token = pairDevice();
    Json samples = Json::array();
    for (int i = 0; i < 20; ++i) {
        samples.push_back(span(serviceTime - 100 + i, serviceTime - 99 + i, "away"));
    }
    std::vector<int> statuses(8);
    {
        std::vector<std::jthread> senders;
        for (auto& status : statuses) {
            senders.emplace_back([&, token] { status = sync(token, samples).status; });
        }
    }
    for (const int status : statuses) {
        EXPECT_EQ(status, 200);
    }
    EXPECT_EQ(command({"received"}).jsonLines().size(), 20u);
}

TEST_F(ServiceTest, DriftIsJudgedAgainstTheServiceClockAndStoresNothing)
{
    start(serviceTime);
    const auto token = pairDevice();
    struct Case {
        std::int64_t offset;
        bool drift;
    };
    const Case cases[] = {{0, false}, {120, false}, {-120, false}, {121, true}, {-121, true}, {86'400, true}};
    std::size_t stored = 0;
    std::int64_t start = serviceTime - 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const auto reply = sync(token, Json::array({span(start, start + 1, "away")}), serviceTime + c.offset);
        ++start;
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json()["drift"], c.drift);
        stored += c.drift ? 0 : 1;
        EXPECT_EQ(command({"received"}).jsonLines().size(), stored);
        const auto status = command({"devices"}).jsonLines().at(0)["status"];
        EXPECT_EQ(status["clock"], serviceTime + c.offset);
        EXPECT_EQ(status["drift"], c.drift);
    }
}

TEST_F(ServiceTest, RulesComeBackWholeWithTheirVersion)
{
    start();
    const auto token = pairDevice();
    EXPECT_EQ(sync(token).json()["rules"], (Json{{"apps", Json::object()}, {"sites", Json::array()}, {"version", 0}}));

    const auto first = command({"rules", "--app", "com.example.game=小游戏", "--app", "org.example.chat=Chat", "--site",
                                "example.com", "--site", "video.example"});
    EXPECT_EQ(first.exitCode, 0) << first.errors;
    EXPECT_EQ(first.out, "1\n");
    EXPECT_EQ(sync(token).json()["rules"],
              (Json{{"apps", {{"com.example.game", "小游戏"}, {"org.example.chat", "Chat"}}},
                    {"sites", {"example.com", "video.example"}},
                    {"version", 1}}));

    EXPECT_EQ(command({"rules", "--site", "only.example"}).out, "2\n");
    EXPECT_EQ(command({"rules", "--parent", "another family", "--app", "x=X"}).out, "1\n");
    EXPECT_EQ(sync(token).json()["rules"],
              (Json{{"apps", Json::object()}, {"sites", {"only.example"}}, {"version", 2}}));
}

// Each row names what is wrong with an otherwise valid body.
std::vector<std::pair<std::string, std::string>> malformedSyncBodies()
{
    std::vector<std::pair<std::string, std::string>> rows{
        {"empty", ""},
        {"not JSON", "{"},
        {"trailing text", syncBody().dump() + "x"},
        {"an array", "[]"},
        {"a string", R"("sync")"},
        {"nested deep", std::string(100'000, '[')},
        {"invalid UTF-8", R"({"clock":1,"paused":false,"browser":"o)"
                          "\xff"
                          R"(","version":0,"issue":false,"samples":[]})"},
    };
    for (const char* key : {"clock", "paused", "browser", "version", "issue", "samples"}) {
        Json missing = syncBody();
        missing.erase(key);
        rows.emplace_back(std::string("missing ") + key, missing.dump());
        Json null = syncBody();
        null[key] = nullptr;
        rows.emplace_back(std::string("null ") + key, null.dump());
    }
    const auto with = [](const char* key, const std::string& value) {
        std::string body = syncBody().dump();
        const std::string field = std::string("\"") + key + "\":";
        const auto at = body.find(field) + field.size();
        const auto end = body.find_first_of(",}", at);
        return body.replace(at, end - at, value);
    };
    const std::pair<const char*, std::string> values[] = {
        {"clock", R"("1700000000")"},
        {"clock", "1.5"},
        {"clock", "1.7e9"},
        {"clock", "-1"},
        {"clock", "1e20"},
        {"clock", "18446744073709551615"},
        {"clock", "9223372036854775807"},
        {"clock", "true"},
        {"paused", "0"},
        {"paused", R"("false")"},
        {"browser", "true"},
        {"browser", R"("on")"},
        {"version", "1.5"},
        {"version", "-1"},
        {"version", R"("0")"},
        {"version", "99999999999999999999"},
        {"issue", "1"},
        {"samples", "{}"},
        {"samples", R"("[]")"},
    };
    for (const auto& [key, value] : values) {
        rows.emplace_back(std::string(key) + " " + value, with(key, value));
    }
    const auto sample = [](Json changed) { return syncBody(Json::array({std::move(changed)})).dump(); };
    const Json good = span(serviceTime - 2, serviceTime - 1, "active");
    const auto changed = [&](const char* key, Json value) {
        Json copy = good;
        copy[key] = std::move(value);
        return sample(copy);
    };
    const auto without = [&](const char* key) {
        Json copy = good;
        copy.erase(key);
        return sample(copy);
    };
    rows.insert(rows.end(), {
                                {"sample a number", syncBody(Json::array({1})).dump()},
                                {"sample null", syncBody(Json::array({nullptr})).dump()},
                                {"sample an array", syncBody(Json::array({Json::array()})).dump()},
                                {"sample without start", without("start")},
                                {"sample without stop", without("stop")},
                                {"sample without state", without("state")},
                                {"stop equal to start", changed("stop", serviceTime - 2)},
                                {"stop before start", changed("stop", serviceTime - 3)},
                                {"start 1.5", changed("start", 1.5)},
                                {"start negative", changed("start", -5)},
                                {"stop as text", changed("stop", "1700000000")},
                                {"unknown state", changed("state", "busy")},
                                {"state null", changed("state", nullptr)},
                                {"app a number", changed("app", 5)},
                                {"name a boolean", changed("name", false)},
                                {"site an array", changed("site", Json::array())},
                                {"a bad sample after a good one", syncBody(Json::array({good, 7})).dump()},
                            });
    return rows;
}

TEST_F(ServiceTest, MalformedSyncBodiesAreRefusedWhole)
{
    start();
    const auto token = pairDevice();
    for (const auto& [what, body] : malformedSyncBodies()) {
        SCOPED_TRACE(what);
        EXPECT_EQ(service().post("sync", body, token).status, 400);
    }
    EXPECT_TRUE(command({"received"}).jsonLines().empty());
    EXPECT_FALSE(command({"devices"}).jsonLines().at(0).contains("status"));
    EXPECT_EQ(sync(token, Json::array({span(serviceTime - 2, serviceTime - 1, "away")})).status, 200);
}

} // namespace
} // namespace brelo::test
