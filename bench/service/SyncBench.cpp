// Sync requests per second at the family service: 1,000 devices paired with one parent,
// each syncing a few new spans at a time over HTTPS on loopback, a fresh connection per
// request (kept 0), or, to see the service's own part without the handshakes, each sender
// on one kept connection (kept 1), or every device on a kept connection of its own, all
// 1,000 open at once, as devices that keep theirs between syncs (kept 2; the first 1,000
// requests connect). The real "serve" runs in its own process on SQLite or on a PostgreSQL
// server started for the run; the senders are this process's threads. Bounded: 5,000
// requests, or 60 s, whichever comes first.
#include "bench/support/PostgresServer.h"
#include "tools/family-service/Secrets.h"
#include "tools/family-service/Store.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace brelo::service;
using Json = nlohmann::json;

constexpr int devices = 1000;
constexpr int requests = 5000;
constexpr auto timeLimit = std::chrono::seconds(60);
constexpr int senders = 8;
constexpr int spansPerSync = 3;
constexpr std::int64_t now = 1'715'670'000;

class Serve {
public:
    Serve(const std::filesystem::path& state, const std::optional<std::string>& database) : m_state(state)
    {
        std::vector<std::string> arguments{FAMILY_SERVICE_BINARY, "serve", "--state", state.string(), "--port", "0"};
        if (database) {
            arguments.insert(arguments.end(), {"--database", *database});
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> texts{"FAMILY_SERVICE_NOW=" + std::to_string(now)};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("FAMILY_SERVICE_NOW=")) {
                texts.emplace_back(*entry);
            }
        }
        std::vector<char*> envp;
        for (auto& text : texts) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, FAMILY_SERVICE_BINARY, nullptr, nullptr, argv.data(), envp.data()) != 0) {
            throw std::runtime_error("cannot start the family service");
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(std::ifstream(state / "port") >> m_port)) {
            if (std::chrono::steady_clock::now() > deadline || waitpid(m_pid, nullptr, WNOHANG) != 0) {
                throw std::runtime_error("the family service did not start listening");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Serve()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    Serve(const Serve&) = delete;
    Serve& operator=(const Serve&) = delete;

    int port() const { return m_port; }
    // The service's threads now, and its processor time so far in milliseconds.
    int threads() const
    {
        const auto tasks = std::filesystem::path("/proc") / std::to_string(m_pid) / "task";
        return static_cast<int>(std::distance(std::filesystem::directory_iterator(tasks), {}));
    }
    double cpuMs() const
    {
        std::ifstream stat(std::filesystem::path("/proc") / std::to_string(m_pid) / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 0; i < 13 && fields >> field; ++i) {
            if (i >= 11) {
                ticks += std::stol(field); // utime and stime
            }
        }
        return 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    std::filesystem::path m_state;
    pid_t m_pid = -1;
    int m_port = 0;
};

std::vector<std::string> pairDevices(Store& store)
{
    std::vector<std::string> tokens;
    for (int i = 0; i < devices; ++i) {
        const auto code =
            store.issueDeviceCode("family", "孩子 " + std::to_string(i % 300), "电脑 " + std::to_string(i), now);
        tokens.push_back(newToken());
        if (!store.connect(code, tokenHash(tokens.back()), now)) {
            throw std::runtime_error("pairing failed");
        }
    }
    return tokens;
}

std::string syncBody(int round)
{
    Json samples = Json::array();
    for (int i = 0; i < spansPerSync; ++i) {
        const std::int64_t start = now - 100'000 + (round * spansPerSync + i) * 5;
        samples.push_back(Json{{"start", start},
                               {"stop", start + 5},
                               {"state", "active"},
                               {"app", "org.example.App" + std::to_string(i)},
                               {"name", "应用 " + std::to_string(i)},
                               {"site", nullptr}});
    }
    return Json{{"clock", now}, {"paused", false}, {"browser", "off"},
                {"version", 0}, {"issue", false},  {"samples", samples}}
        .dump();
}

void syncs(benchmark::State& state)
{
    const bool onPostgres = state.range(0) == 1;
    const int kept = static_cast<int>(state.range(1));
    std::string folder = (std::filesystem::temp_directory_path() / "bench-sync-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root(folder);
    // The server's own user reaches its folder inside this one.
    std::filesystem::permissions(root, std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    {
        std::optional<brelo::bench::PostgresServer> postgres;
        if (onPostgres) {
            postgres.emplace(root / "postgresql");
        }
        const std::optional<std::string> database =
            postgres ? std::optional<std::string>(postgres->address()) : std::nullopt;
        std::vector<std::string> tokens;
        std::filesystem::create_directory(root / "state");
        {
            Store store = Store::open(root / "state", database);
            tokens = pairDevices(store);
        }
        const Serve serve(root / "state", database);
        const std::string ca = (root / "state" / "ca.pem").string();

        for (auto _ : state) {
            std::atomic<int> next{0};
            std::atomic<int> failed{0};
            std::atomic<int> completed{0};
            const auto started = std::chrono::steady_clock::now();
            const auto stopAt = started + timeLimit;
            // One client a sender, or, with a connection a device, one a device, each device
            // synced by one sender only.
            std::vector<std::optional<httplib::SSLClient>> clients(kept == 2 ? devices : senders);
            const double cpuBefore = serve.cpuMs();
            std::vector<std::thread> threads;
            for (int t = 0; t < senders; ++t) {
                threads.emplace_back([&, t] {
                    int own = 0;
                    for (int n = next++; n < requests && std::chrono::steady_clock::now() < stopAt; n = next++) {
                        const int device = kept == 2 ? t + senders * (own++ % (devices / senders)) : n % devices;
                        auto& client = clients[static_cast<std::size_t>(kept == 2 ? device : t)];
                        if (!client || kept == 0) {
                            client.emplace("127.0.0.1", serve.port());
                            client->set_ca_cert_path(ca.c_str());
                            client->enable_server_certificate_verification(true);
                            client->set_keep_alive(kept != 0);
                            client->set_tcp_nodelay(true); // as libcurl, which Brelo syncs with, does
                        }
                        const httplib::Headers headers{
                            {"Authorization", "Bearer " + tokens[static_cast<std::size_t>(device)]}};
                        const auto reply =
                            client->Post("/api/sync", headers, syncBody(n / devices), "application/json");
                        if (!reply || reply->status != 200) {
                            ++failed;
                        }
                        ++completed;
                    }
                });
            }
            for (auto& thread : threads) {
                thread.join();
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const int done = completed.load();
            if (failed > 0) {
                state.SkipWithError("a sync was not answered with 200");
                break;
            }
            state.SetIterationTime(seconds);
            state.counters["syncs"] = done;
            state.counters["syncs_per_second"] = done / seconds;
            state.counters["service_cpu_ms_per_sync"] = (serve.cpuMs() - cpuBefore) / done;
            state.counters["service_threads"] = serve.threads();
            if (kept == 2) {
                // What the connections cost while they wait, all open and idle.
                const double idleBefore = serve.cpuMs();
                std::this_thread::sleep_for(std::chrono::seconds(5));
                state.counters["idle_service_cpu_ms_per_second"] = (serve.cpuMs() - idleBefore) / 5;
            }
        }
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(syncs)
    ->ArgNames({"postgresql", "kept"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->MeasureProcessCPUTime();

} // namespace
