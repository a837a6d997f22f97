#include "platform/linux/CurlHttp.h"
#include "KeptAliveServer.h"
#include "TlsTestServer.h"
#include "main/protocol/MessagesJson.h"
#include "main/protocol/Post.h"
#include "platform/fake/ManualLoop.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brelo {
namespace {

std::string certificate(const char* name)
{
    return std::string(BRELO_TEST_CERTIFICATES) + "/" + name;
}

const std::string validResponse = R"({"rules":{"apps":{},"sites":["video.test"],"version":4},"drift":false})";
constexpr double waitLimit = 30;

// Retry-After values as the server sends them; HTTP itself drops spaces around a value.
struct RetryAfterCase {
    const char* value;
    std::optional<std::int64_t> expected;
};
const std::array<RetryAfterCase, 13> retryAfterCases = {{
    {"30", 30},
    {"+30", 30},
    {"-30", -30},
    {"30s", std::nullopt},
    {"1.5", std::nullopt},
    {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"", std::nullopt},
    {"3 0", std::nullopt},
    {"9223372036854775807", INT64_MAX},
    {"9223372036854775808", std::nullopt},
    {"-9223372036854775808", INT64_MIN},
}};

struct Seen {
    std::string path;
    httplib::Headers headers;
    std::string body;
};

class CurlHttpTest : public ::testing::Test {
protected:
    ~CurlHttpTest() override { release.open(); }

    void routes(httplib::Server& server)
    {
        server.Post("/api/sync", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_content(validResponse, "application/json");
        });
        server.Post(R"(/api/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1]);
            if (response.status != 204) { // a 204 has no body, and a reused connection would choke on one
                response.set_content(validResponse, "application/json");
            }
        });
        server.Post(R"(/api/retry/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 429;
            response.set_header("Retry-After", retryAfterCases.at(std::stoul(request.matches[1])).value);
        });
        server.Post("/api/empty", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("", "application/json");
        });
        server.Post("/api/html", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html>busy</html>", "text/html");
        });
        server.Post("/api/cut", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(validResponse.substr(0, 30), "application/json");
        });
        server.Post(R"(/api/redirect/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
            response.set_redirect(server_->url("/api/target"), std::stoi(request.matches[1]));
        });
        server.Post("/api/target", [this](const httplib::Request&, httplib::Response& response) {
            ++targetHits;
            response.set_content(validResponse, "application/json");
        });
        server.Post("/api/stall", [this](const httplib::Request&, httplib::Response& response) {
            release.wait();
            response.set_content(validResponse, "application/json");
        });
        server.Post("/api/stall-body", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
                sink.write("{", 1);
                release.wait();
                sink.done();
                return true;
            });
        });
        server.Post("/api/trickle", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                // The server's own pace: a byte every 0.4 s, 2 s in all.
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                sink.write("x", 1);
                if (offset + 1 >= 5) {
                    sink.done();
                }
                return true;
            });
        });
        server.Post(R"(/api/large/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::string(std::stoul(request.matches[1]), 'x'), "text/plain");
        });
        server.Post(R"(/api/large-chunked/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            const std::size_t size = std::stoul(request.matches[1]);
            response.set_chunked_content_provider("text/plain", [size](std::size_t offset, httplib::DataSink& sink) {
                const std::string piece(std::min<std::size_t>(64 * 1024, size - offset), 'x');
                sink.write(piece.data(), piece.size());
                if (offset + piece.size() >= size) {
                    sink.done();
                }
                return true;
            });
        });
        server.Post("/api/together", [this](const httplib::Request&, httplib::Response& response) {
            response.status = meeting.arriveAndWait(std::chrono::seconds(20)) ? 200 : 503;
            response.set_content(validResponse, "application/json");
        });
    }

    void record(const httplib::Request& request)
    {
        std::lock_guard lock(mutex);
        seen.push_back(Seen{request.path, request.headers, request.body});
    }

    std::vector<Seen> requestsSeen()
    {
        std::lock_guard lock(mutex);
        return seen;
    }

    HttpRequest request(const std::string& path, double timeoutSeconds = 12)
    {
        return HttpRequest{server_->url(path), {{"Content-Type", "application/json"}}, "{}", timeoutSeconds};
    }

    // Sends one request and runs the loop until its result arrives.
    std::optional<HttpResult> exchange(Http& client, HttpRequest sent)
    {
        std::optional<HttpResult> result;
        std::thread::id thread;
        client.post(std::move(sent), [&](HttpResult received) {
            thread = std::this_thread::get_id();
            result = std::move(received);
        });
        EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }, waitLimit));
        EXPECT_EQ(thread, std::this_thread::get_id()) << "done runs on the main loop";
        return result;
    }

    // The outcome of a sync request to the test server's endpoint `path`.
    std::optional<Outcome<Response>> sync(const std::string& path, const std::optional<std::string>& token = "tok")
    {
        std::optional<Outcome<Response>> outcome;
        const Task task = run(post<Response>(http, server_->url("/api/"), path, Sync{}, token), &outcome);
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, waitLimit)) << path;
        return outcome;
    }

    static Task run(PendingPost<Response> pending, std::optional<Outcome<Response>>* outcome)
    {
        outcome->emplace(co_await pending);
    }

    ManualLoop loop;
    std::mutex mutex;
    std::vector<Seen> seen;
    std::atomic<int> targetHits = 0;
    Gate release;
    Meeting meeting{3};
    std::optional<TlsTestServer> server_ = std::make_optional<TlsTestServer>(
        certificate("ca-server.pem"), certificate("ca-server.key"), [this](httplib::Server& s) { routes(s); });
    CurlHttp http{loop, CurlHttp::Trust{certificate("ca-ca.pem"), {}}};
};

std::string describe(const std::optional<Outcome<Response>>& outcome)
{
    if (!outcome) {
        return "no outcome";
    }
    if (outcome->hasValue()) {
        return "record";
    }
    if (const Failure* failure = outcome->error().failure()) {
        return "Failure " + std::to_string(failure->code) +
               (failure->retryAfter ? " retryAfter " + std::to_string(*failure->retryAfter) : "");
    }
    const OtherError* other = outcome->error().other();
    return other->kind == OtherError::Kind::transport  ? "transport " + std::to_string(other->number)
           : other->kind == OtherError::Kind::decoding ? "decoding"
                                                       : "other";
}

long errorOf(const std::optional<HttpResult>& result)
{
    if (!result || !std::holds_alternative<HttpError>(*result)) {
        return -1;
    }
    return std::get<HttpError>(*result).code;
}

// The reply's status, or the transport error's code as a negative number.
long statusOf(const std::optional<HttpResult>& result)
{
    if (result && std::holds_alternative<HttpReply>(*result)) {
        return std::get<HttpReply>(*result).status;
    }
    return -errorOf(result);
}

TEST_F(CurlHttpTest, SendsTheRequestAsBuiltAndDecodesTheReply)
{
    const auto withToken = sync("sync", "secret-token");
    const auto withoutToken = sync("sync", std::nullopt);
    ASSERT_EQ(describe(withToken), "record");
    EXPECT_EQ(withToken->value().rules.version, 4);
    EXPECT_EQ(describe(withoutToken), "record");

    const auto requests = requestsSeen();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/sync");
    EXPECT_EQ(requests[0].headers.count("Authorization"), 1u);
    EXPECT_EQ(requests[0].headers.find("Authorization")->second, "Bearer secret-token");
    EXPECT_EQ(requests[0].headers.count("Content-Type"), 1u);
    EXPECT_EQ(requests[0].headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(requests[0].body, R"({"clock":0,"paused":false,"browser":"","version":0,"issue":false,"samples":[]})");
    EXPECT_EQ(requests[1].headers.count("Authorization"), 0u);
    EXPECT_EQ(requests[1].headers.count("Content-Type"), 1u);
}

TEST_F(CurlHttpTest, TurnsEveryReplyIntoItsOutcome)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"status/201", "Failure 201"},
        {"status/204", "Failure 204"},
        {"status/500", "Failure 500"},
        {"status/401", "Failure 401"},
        {"empty", "decoding"},
        {"html", "decoding"},
        {"cut", "decoding"},
        {"redirect/302", "Failure 302"},
        {"redirect/307", "Failure 307"},
        {"redirect/308", "Failure 308"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(describe(sync(path)), expected) << path;
    }
    EXPECT_EQ(targetHits, 0) << "a redirect is never followed";
}

TEST_F(CurlHttpTest, ReadsRetryAfterAsReceived)
{
    for (std::size_t i = 0; i < retryAfterCases.size(); ++i) {
        const auto outcome = sync("retry/" + std::to_string(i));
        const Failure* failure = outcome && !outcome->hasValue() ? outcome->error().failure() : nullptr;
        ASSERT_NE(failure, nullptr) << retryAfterCases[i].value;
        EXPECT_EQ(failure->code, 429);
        EXPECT_EQ(failure->retryAfter, retryAfterCases[i].expected) << retryAfterCases[i].value;
    }
}

TEST_F(CurlHttpTest, GivesUpOnAReplyThatStopsComing)
{
    EXPECT_EQ(errorOf(exchange(http, request("/api/stall", 1))), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(errorOf(exchange(http, request("/api/stall-body", 1))), CURLE_OPERATION_TIMEDOUT);
}

TEST_F(CurlHttpTest, WaitsForAReplyThatKeepsComingPastTheLimit)
{
    const auto slow = exchange(http, request("/api/trickle", 1));
    ASSERT_TRUE(slow && std::holds_alternative<HttpReply>(*slow)) << errorOf(slow);
    EXPECT_EQ(std::get<HttpReply>(*slow).body, "xxxxx");
}

TEST_F(CurlHttpTest, RefusesABodyLargerThanTheLimit)
{
    const std::string limit = std::to_string(maxReplyBody);
    const std::string over = std::to_string(maxReplyBody + 1);
    EXPECT_EQ(errorOf(exchange(http, request("/api/large/" + over))), CURLE_FILESIZE_EXCEEDED)
        << "a declared length over the limit";
    EXPECT_EQ(errorOf(exchange(http, request("/api/large-chunked/" + over))), CURLE_WRITE_ERROR)
        << "a chunked body that grows over the limit";

    const auto atLimit = exchange(http, request("/api/large-chunked/" + limit));
    ASSERT_TRUE(atLimit && std::holds_alternative<HttpReply>(*atLimit));
    EXPECT_EQ(std::get<HttpReply>(*atLimit).status, 200);
    EXPECT_EQ(std::get<HttpReply>(*atLimit).body.size(), maxReplyBody);

    EXPECT_EQ(describe(sync("large/" + over)), "transport " + std::to_string(CURLE_FILESIZE_EXCEEDED));
}

TEST_F(CurlHttpTest, TrustsOnlyTheSystemStoreAndTheExtraCa)
{
    CurlHttp systemOnly(loop);
    EXPECT_EQ(errorOf(exchange(systemOnly, request("/api/sync"))), CURLE_PEER_FAILED_VERIFICATION);

    TlsTestServer other(certificate("other-server.pem"), certificate("other-server.key"), [](httplib::Server& s) {
        s.Post("/api/sync", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
    });
    const HttpRequest toOther{other.url("/api/sync"), {}, "{}", 12};
    EXPECT_EQ(errorOf(exchange(http, toOther)), CURLE_PEER_FAILED_VERIFICATION);

    // The extra CA is trusted on top of the system store, not in its place.
    CurlHttp both(loop, CurlHttp::Trust{certificate("ca-ca.pem"), certificate("other-ca.pem")});
    EXPECT_EQ(errorOf(exchange(both, request("/api/sync"))), -1);
    EXPECT_EQ(errorOf(exchange(both, toOther)), -1);
}

TEST_F(CurlHttpTest, FailsEveryRequestWhenTheExtraCaCannotBeRead)
{
    CurlHttp broken(loop, CurlHttp::Trust{certificate("missing.pem"), {}});
    EXPECT_EQ(errorOf(exchange(broken, request("/api/sync"))), CURLE_SSL_CACERT_BADFILE);
    EXPECT_TRUE(requestsSeen().empty());
}

TEST_F(CurlHttpTest, RefusesHeadersThatWouldSmuggleInAnother)
{
    EXPECT_EQ(describe(sync("sync", "token\r\nX-Other: 1")),
              "transport " + std::to_string(CURLE_BAD_FUNCTION_ARGUMENT));
    EXPECT_TRUE(requestsSeen().empty());
}

TEST_F(CurlHttpTest, RunsSeveralExchangesAtOnce)
{
    std::vector<std::optional<HttpResult>> results(3);
    for (auto& result : results) {
        http.post(request("/api/together"), [&result](HttpResult received) { result = std::move(received); });
    }
    const auto allDone = [&] {
        return std::all_of(results.begin(), results.end(), [](const auto& result) { return result.has_value(); });
    };
    ASSERT_TRUE(loop.runUntil(allDone, waitLimit));
    for (const auto& result : results) {
        ASSERT_TRUE(std::holds_alternative<HttpReply>(*result));
        EXPECT_EQ(std::get<HttpReply>(*result).status, 200) << "the three requests were in the server together";
    }
}

TEST_F(CurlHttpTest, NeverSendsARequestASecondTime)
{
    KeptAliveServer server(validResponse);
    using Arrival = KeptAliveServer::Arrival;
    const HttpRequest shared{server.url("/api/sync"), {{"Content-Type", "application/json"}}, "{}", 12};
    HttpRequest fresh = shared;
    fresh.freshConnection = true;

    EXPECT_EQ(errorOf(exchange(http, shared)), -1);
    // The server reads this one on the kept-alive connection and closes it unanswered.
    EXPECT_EQ(errorOf(exchange(http, shared)), CURLE_GOT_NOTHING);
    EXPECT_EQ(server.arrivals(), (std::vector<Arrival>{{0, true}, {0, false}})) << "sent once, never again";

    EXPECT_EQ(errorOf(exchange(http, shared)), -1);
    EXPECT_EQ(errorOf(exchange(http, fresh)), -1);
    const auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 4u);
    EXPECT_TRUE(arrivals[2].answered && arrivals[3].answered);
    EXPECT_NE(arrivals[3].connection, arrivals[2].connection) << "a fresh connection leaves the kept-alive one alone";
}

TEST_F(CurlHttpTest, KeepsOneConnectionForRequestAfterRequest)
{
    KeptAliveServer server(validResponse, KeptAliveServer::Behaviour::answersEvery);
    const HttpRequest sync{server.url("/api/sync"), {{"Content-Type", "application/json"}}, "{}", 12};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(statusOf(exchange(http, sync)), 200);
    }
    EXPECT_EQ(server.arrivals(), (std::vector<KeptAliveServer::Arrival>(5, {0, true})));
}

TEST_F(CurlHttpTest, SendsOnceOnAFreshConnectionWhenTheServerEndedTheIdleOne)
{
    KeptAliveServer server(validResponse, KeptAliveServer::Behaviour::answersEvery);
    using Arrival = KeptAliveServer::Arrival;
    const HttpRequest sync{server.url("/api/sync"), {{"Content-Type", "application/json"}}, "{}", 12};
    ASSERT_EQ(statusOf(exchange(http, sync)), 200);
    // Ended with an unasked-for reply before the FIN, which libcurl takes for a live one.
    server.endIdleConnections();
    EXPECT_EQ(statusOf(exchange(http, sync)), 200);
    server.endIdleConnections();
    EXPECT_EQ(statusOf(exchange(http, sync)), 200);
    EXPECT_EQ(server.arrivals(), (std::vector<Arrival>{{0, true}, {1, true}, {2, true}})) << "each sent once";
}

TEST_F(CurlHttpTest, ResumesTheTlsSessionOnAFreshConnection)
{
    HttpRequest fresh = request("/api/sync");
    fresh.freshConnection = true;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(statusOf(exchange(http, fresh)), 200);
    }
    EXPECT_EQ(server_->resumedSessions(), 2) << "the first connection's session, resumed by the others";
}

TEST_F(CurlHttpTest, CallsNothingOnceDestroyed)
{
    bool called = false;
    {
        CurlHttp client(loop, CurlHttp::Trust{certificate("ca-ca.pem"), {}});
        client.post(request("/api/stall"), [&called](HttpResult) { called = true; });
        client.post(request("/api/sync"), [&called](HttpResult) { called = true; });
        // Drop the client once the quick one has its result on the way to the loop.
        ASSERT_TRUE(loop.waitForPosted(waitLimit));
    }
    release.open();
    loop.runPending();
    EXPECT_FALSE(called);
}

} // namespace
} // namespace brelo
