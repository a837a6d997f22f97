#pragma once
// Drives the real family-service binary: its command line as a subprocess, and "serve"
// on a free loopback port, spoken to over HTTPS that trusts the service's own CA.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brelo::test {

using Json = nlohmann::json;

// A fixed service time for tests that set one.
constexpr std::int64_t serviceTime = 1'700'000'000;

class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string errors;

    // The output's lines, each parsed as JSON.
    std::vector<Json> jsonLines() const;
};

// The PostgreSQL database every command of the state folder is given, when the tests run
// on PostgreSQL (FAMILY_SERVICE_TEST_POSTGRESQL); nothing when they run on SQLite.
std::optional<std::string> testDatabase(const std::filesystem::path& state);

// FAMILY_SERVICE_NOW is set to now when given and removed otherwise; the input is the command's standard input.
CommandResult runService(const std::vector<std::string>& arguments, std::optional<std::int64_t> now,
                         const std::string& input = "");

struct Reply {
    int status = -1; // -1: no HTTP reply at all
    std::string body;
    httplib::Headers headers;

    Json json() const { return Json::parse(body, nullptr, false); }
    std::optional<std::string> header(const std::string& name) const;
};

class ServiceProcess {
public:
    // Starts "serve --port 0" and waits, within a deadline, for its port file.
    ServiceProcess(const std::filesystem::path& state, const std::filesystem::path& log,
                   std::optional<std::int64_t> now);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    int port() const { return m_port; }
    // Sends SIGTERM and waits within a deadline; the exit status, or -1 when it had to be killed.
    int stop();

    Reply post(const std::string& endpoint, const std::string& body,
               const std::optional<std::string>& token = std::nullopt) const;
    Reply send(const std::string& method, const std::string& path, const httplib::Headers& headers,
               const std::string& body, const std::string& contentType = "application/json") const;

private:
    std::filesystem::path m_state;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A temporary state folder, the service serving it, and the steps most tests take.
class ServiceTest : public testing::Test {
protected:
    std::filesystem::path state() const { return m_folder.path() / "state"; }
    std::filesystem::path log() const { return m_folder.path() / "serve.log"; }
    ServiceProcess& service() { return *m_service; }

    void start(std::optional<std::int64_t> now = serviceTime);
    int stop();

    // The command with "--state" added after its name.
    CommandResult command(std::vector<std::string> arguments, std::optional<std::int64_t> now = serviceTime,
                          const std::string& input = "") const;
    // A fresh device code from "code" with the extra arguments.
    std::string issueCode(const std::vector<std::string>& extra = {}, std::int64_t now = serviceTime) const;
    std::string recoveryCode(std::int64_t device) const;
    Reply connect(const std::string& code);
    // Connects a fresh device of the default parent and gives its token.
    std::string pairDevice();
    Reply testPair(const std::string& code, const std::string& token);
    Reply sync(const std::string& token, const Json& samples = Json::array(), std::int64_t clock = serviceTime);

private:
    TemporaryFolder m_folder;
    std::optional<ServiceProcess> m_service;
};

// A complete, valid "sync" body.
Json syncBody(const Json& samples = Json::array(), std::int64_t clock = serviceTime);

} // namespace brelo::test
