#include "tests/tools/ServiceHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace brelo::test {
namespace {

using testing::HasSubstr;

std::string contents(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(CommandLine, RefusesBadArgumentsWithItsUsage)
{
    const TemporaryFolder folder;
    const std::string state = (folder.path() / "state").string();
    const std::vector<std::vector<std::string>> cases{
        {},
        {"nonsense", "--state", state},
        {"code"},
        {"code", "--state"},
        {"code", "--state", state, "--state", state},
        {"code", "--state", state, "--bogus", "x"},
        {"code", "--state", state, "--child", ""},
        {"serve", "--state", state, "--port", "http"},
        {"serve", "--state", state, "--port", "65536"},
        {"serve", "--state", state, "--port", "-1"},
        {"recovery", "--state", state},
        {"recovery", "--state", state, "--device", "0"},
        {"revoke", "--state", state, "--device", "1.5"},
        {"received", "--state", state, "--device", "one"},
        {"rules", "--state", state, "--app", "com.example"},
        {"rules", "--state", state, "--app", "=Name"},
        {"rules", "--state", state, "--app", "com.example="},
        {"rules", "--state", state, "--app", "a=A", "--app", "a=B"},
        {"rules", "--state", state, "--site", ""},
        {"devices", "--state", state, "--device", "1"},
        {"devices", "--state", state, "--database", (folder.path() / "service.sqlite").string()},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto result = runService(arguments, std::nullopt);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_THAT(result.errors, HasSubstr("usage: family-service"));
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(ServiceTest, CommandsOnUnknownDevicesFail)
{
    for (const char* name : {"recovery", "revoke"}) {
        const auto result = command({name, "--device", "7"});
        EXPECT_EQ(result.exitCode, 1) << name;
        EXPECT_EQ(result.out, "") << name;
        EXPECT_THAT(result.errors, HasSubstr("no device 7")) << name;
    }
}

TEST_F(ServiceTest, ServeStopsCleanlyAndKeepsItsStateAcrossRestarts)
{
    start();
    const auto token = pairDevice();
    const auto ca = contents(state() / "ca.pem");
    EXPECT_THAT(ca, HasSubstr("BEGIN CERTIFICATE"));
    for (const char* key : {"ca-key.pem", "server-key.pem"}) {
        struct stat info {};
        ASSERT_EQ(stat((state() / key).c_str(), &info), 0) << key;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << key;
    }

    EXPECT_EQ(stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(state() / "port"));

    start();
    EXPECT_EQ(contents(state() / "ca.pem"), ca);
    EXPECT_EQ(sync(token).status, 200);
    EXPECT_EQ(stop(), 0);
    // The server writes nothing at all, so no token can reach a log.
    EXPECT_EQ(contents(log()), "");
}

TEST_F(ServiceTest, RefusesOtherPathsMethodsAndOversizedBodies)
{
    start();
    struct Case {
        const char* what;
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"GET of an endpoint", "GET", "/api/sync", {}, "", 405},
        {"PUT of an endpoint", "PUT", "/api/connect", {}, "{}", 405},
        {"an unknown endpoint", "POST", "/api/pair", {}, "{}", 404},
        {"the API root", "POST", "/api/", {}, "{}", 404},
        {"an endpoint with a trailing slash", "POST", "/api/connect/", {}, "{}", 404},
        {"another root", "POST", "/connect", {}, "{}", 404},
        {"a body over 1 MiB", "POST", "/api/connect", {}, std::string(1024 * 1024 + 1, ' '), 413},
        {"a compressed body", "POST", "/api/connect", {{"Content-Encoding", "gzip"}}, "{}", 415},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(service().send(c.method, c.path, c.headers, c.body).status, c.status);
    }
    EXPECT_EQ(service().send("GET", "/api/sync", {}, "").header("Allow"), "POST");
    // A body just under the limit is read and judged.
    EXPECT_EQ(service().post("connect", std::string(1024 * 1024 - 1, ' ')).status, 400);
}

} // namespace
} // namespace brelo::test
