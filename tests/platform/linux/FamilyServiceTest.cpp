// The client's requests against the real local family service, over HTTPS on loopback.
#include "main/protocol/MessagesJson.h"
#include "main/protocol/Post.h"
#include "platform/fake/ManualLoop.h"
#include "platform/linux/CurlHttp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace brelo {
namespace {

constexpr double waitLimit = 30;

// Runs a program without a shell; with outputFd set, its standard output goes there.
pid_t spawn(const std::vector<std::string>& arguments, int outputFd)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The service serving a fresh state folder on a free port, for as long as the object lives.
class FamilyService {
public:
    FamilyService()
    {
        std::string folder = (std::filesystem::temp_directory_path() / "brelo-family-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        m_state = folder;
        serve(0);
    }
    ~FamilyService()
    {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_state, ignored);
    }
    FamilyService(const FamilyService&) = delete;
    FamilyService& operator=(const FamilyService&) = delete;

    bool ready() const { return m_port > 0; }
    // Stops the service, which ends its connections, and serves again on the same port.
    void restart()
    {
        stop();
        serve(m_port);
    }
    std::string apiBase() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/api/"; }
    std::string caFile() const { return (m_state / "ca.pem").string(); }

    // One command of the service's command line on the same state; its output, trimmed.
    std::string command(const std::string& name, const std::vector<std::string>& options = {}) const
    {
        std::vector<std::string> arguments{BRELO_FAMILY_SERVICE, name, "--state", m_state.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            return {};
        }
        const pid_t pid = spawn(arguments, pipeFds[1]);
        close(pipeFds[1]);
        std::string output;
        char buffer[4096];
        for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            output.append(buffer, static_cast<std::size_t>(got));
        }
        close(pipeFds[0]);
        int status = -1;
        if (pid > 0) {
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
        while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
            output.pop_back();
        }
        return output;
    }

private:
    void serve(int port)
    {
        m_pid = spawn({BRELO_FAMILY_SERVICE, "serve", "--state", m_state.string(), "--port", std::to_string(port)}, -1);
        // The service writes the port file once it listens, after its CA file.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (readPort() == 0 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_port = readPort();
    }
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    int readPort() const
    {
        std::ifstream in(m_state / "port");
        int port = 0;
        return in >> port ? port : 0;
    }

    std::filesystem::path m_state;
    pid_t m_pid = -1;
    int m_port = 0;
};

template <class Reply>
Task collect(PendingPost<Reply> pending, std::optional<Outcome<Reply>>* outcome)
{
    outcome->emplace(co_await pending);
}

class FamilyServiceTest : public ::testing::Test {
protected:
    template <class Reply>
    std::optional<Outcome<Reply>> call(PendingPost<Reply> pending)
    {
        std::optional<Outcome<Reply>> outcome;
        const Task task = collect(std::move(pending), &outcome);
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, waitLimit));
        return outcome;
    }

    std::optional<Outcome<Response>> sync(const std::string& token, std::vector<Span> samples = {})
    {
        return call(post<Response>(http, service.apiBase(), "sync",
                                   Sync{std::time(nullptr), false, "off", 0, false, std::move(samples)}, token));
    }

    static std::optional<std::int64_t> failureCode(const auto& outcome)
    {
        if (!outcome || outcome->hasValue() || outcome->error().failure() == nullptr) {
            return std::nullopt;
        }
        return outcome->error().failure()->code;
    }

    ManualLoop loop;
    FamilyService service;
    CurlHttp http{loop, CurlHttp::Trust{service.caFile(), {}}};
};

TEST_F(FamilyServiceTest, PairsSyncsAndTestsACodeUntilTheDeviceIsRevoked)
{
    ASSERT_TRUE(service.ready()) << "the service did not come up";
    const std::string code = service.command("code");
    ASSERT_EQ(code.size(), 6u) << code;

    const auto link = call(post<Link>(http, service.apiBase(), "connect", Pair{code, true}));
    ASSERT_TRUE(link && link->hasValue()) << failureCode(link).value_or(-1);
    const std::string token = link->value().token;
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(failureCode(call(post<Link>(http, service.apiBase(), "connect", Pair{code, true}))), 403)
        << "a code is used up";

    const std::string version = service.command("rules", {"--app", "com.game=Game", "--site", "video.test"});
    const std::int64_t now = std::time(nullptr);
    const auto synced = sync(token, {Span(now - 3, now - 1, "active", "org.example.editor", "Editor", "docs.test")});
    ASSERT_TRUE(synced && synced->hasValue()) << failureCode(synced).value_or(-1);
    EXPECT_EQ(synced->value().rules.apps, (std::map<std::string, std::string>{{"com.game", "Game"}}));
    EXPECT_EQ(synced->value().rules.sites, std::vector<std::string>{"video.test"});
    EXPECT_EQ(std::to_string(synced->value().rules.version), version);
    EXPECT_FALSE(synced->value().drift);
    EXPECT_NE(service.command("received").find("org.example.editor"), std::string::npos);

    const std::map<std::string, std::string> freshCode{{"code", service.command("code")}};
    const auto verified = call(post<Verified>(http, service.apiBase(), "test-pair", freshCode, token));
    ASSERT_TRUE(verified && verified->hasValue()) << failureCode(verified).value_or(-1);
    EXPECT_TRUE(verified->value().verified);

    const auto device = nlohmann::json::parse(service.command("devices"));
    service.command("revoke", {"--device", std::to_string(device.at("id").get<std::int64_t>())});
    EXPECT_EQ(failureCode(sync(token)), 401);
}

TEST_F(FamilyServiceTest, ASyncAfterTheServiceEndedTheKeptConnectionArrivesOnce)
{
    ASSERT_TRUE(service.ready()) << "the service did not come up";
    const auto link = call(post<Link>(http, service.apiBase(), "connect", Pair{service.command("code"), true}));
    ASSERT_TRUE(link && link->hasValue()) << failureCode(link).value_or(-1);
    const std::int64_t now = std::time(nullptr);
    const auto first = sync(link->value().token, {Span(now - 4, now - 3, "active", "org.example.first", "First")});
    ASSERT_TRUE(first && first->hasValue()) << failureCode(first).value_or(-1);

    // The connection the first sync was kept on ends with the service.
    service.restart();
    ASSERT_TRUE(service.ready()) << "the service did not come up again";
    const auto second = sync(link->value().token, {Span(now - 2, now - 1, "active", "org.example.second", "Second")});
    ASSERT_TRUE(second && second->hasValue()) << failureCode(second).value_or(-1);
    const std::string received = service.command("received");
    const auto count = [&](const std::string& text) {
        std::size_t found = 0;
        for (auto at = received.find(text); at != std::string::npos; at = received.find(text, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count("org.example.first"), 1u);
    EXPECT_EQ(count("org.example.second"), 1u);
}

} // namespace
} // namespace brelo
