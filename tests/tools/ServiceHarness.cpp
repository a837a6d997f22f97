#include "tests/tools/ServiceHarness.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace brelo::test {

namespace {

constexpr auto deadline = std::chrono::seconds(30);
constexpr auto pollInterval = std::chrono::milliseconds(10);

std::vector<std::string> environment(std::optional<std::int64_t> now)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("FAMILY_SERVICE_NOW=")) {
            result.emplace_back(*entry);
        }
    }
    if (now) {
        result.push_back("FAMILY_SERVICE_NOW=" + std::to_string(*now));
    }
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// With FAMILY_SERVICE_TEST_POSTGRESQL, the address of a test server's "postgres" database
// (postgresql:///postgres?host=…), each temporary folder has a database of its own on that
// server, which every command and serve of a state folder inside it is given.
constexpr std::string_view postgresPrefix = "postgresql:///postgres?";

std::optional<std::string> postgresServer()
{
    const char* address = std::getenv("FAMILY_SERVICE_TEST_POSTGRESQL");
    if (address == nullptr) {
        return std::nullopt;
    }
    if (!std::string_view(address).starts_with(postgresPrefix)) {
        throw std::runtime_error("FAMILY_SERVICE_TEST_POSTGRESQL must start with postgresql:///postgres?");
    }
    return address;
}

std::string databaseAddress(const std::string& server, const std::string& database)
{
    return "postgresql:///" + database + "?" + server.substr(postgresPrefix.size());
}

// Runs one statement on the server's maintenance database.
void administer(const std::string& server, const std::string& sql)
{
    PGconn* connection = PQconnectdb(server.c_str());
    std::string failure;
    if (PQstatus(connection) != CONNECTION_OK) {
        failure = PQerrorMessage(connection);
    } else {
        PGresult* result = PQexec(connection, sql.c_str());
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            failure = PQresultErrorMessage(result);
        }
        PQclear(result);
    }
    PQfinish(connection);
    if (!failure.empty()) {
        throw std::runtime_error("PostgreSQL: " + sql + ": " + failure);
    }
}

std::mutex foldersMutex;
std::map<std::filesystem::path, std::string> folderDatabases;

// The database of the temporary folder that holds the state folder, if the tests use PostgreSQL.
std::optional<std::string> databaseOf(const std::string& state)
{
    const std::lock_guard lock(foldersMutex);
    for (const auto& [folder, database] : folderDatabases) {
        if (state.starts_with(folder.string() + "/")) {
            return databaseAddress(*postgresServer(), database);
        }
    }
    return std::nullopt;
}

pid_t spawn(std::vector<std::string> arguments, std::optional<std::int64_t> now, FileActions& actions)
{
    const auto state = std::find(arguments.begin(), arguments.end(), "--state");
    if (state != arguments.end() && state + 1 != arguments.end()) {
        if (auto database = databaseOf(*(state + 1))) {
            arguments.insert(state + 2, {"--database", *database});
        }
    }
    arguments.insert(arguments.begin(), FAMILY_SERVICE_BINARY);
    auto argv = pointers(arguments);
    auto texts = environment(now);
    auto envp = pointers(texts);
    pid_t pid = -1;
    if (posix_spawn(&pid, FAMILY_SERVICE_BINARY, actions.get(), nullptr, argv.data(), envp.data()) != 0) {
        throw std::runtime_error("cannot start " FAMILY_SERVICE_BINARY);
    }
    return pid;
}

// Reads both pipes to their ends without letting either fill up.
void drain(int outPipe, int errorPipe, std::string& out, std::string& errors)
{
    pollfd fds[2] = {{outPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
    std::string* targets[2] = {&out, &errors};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count <= 0) {
                fds[i].fd = -1;
                --open;
            } else {
                targets[i]->append(buffer, static_cast<std::size_t>(count));
            }
        }
    }
}

int exitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::optional<std::string> testDatabase(const std::filesystem::path& state)
{
    return databaseOf(state.string());
}

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "family-service-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    m_path = pattern;
    if (const auto server = postgresServer()) {
        // mkdtemp's letters keep it unique; quoted, the name keeps their case.
        const std::string database = "test_" + m_path.filename().string().substr(std::string("family-service-").size());
        administer(*server, "CREATE DATABASE \"" + database + "\"");
        const std::lock_guard lock(foldersMutex);
        folderDatabases.emplace(m_path, database);
    }
}

TemporaryFolder::~TemporaryFolder()
{
    if (const auto server = postgresServer()) {
        std::string database;
        {
            const std::lock_guard lock(foldersMutex);
            const auto found = folderDatabases.find(m_path);
            if (found != folderDatabases.end()) {
                database = found->second;
                folderDatabases.erase(found);
            }
        }
        if (!database.empty()) {
            try {
                administer(*server, "DROP DATABASE \"" + database + "\" WITH (FORCE)");
            } catch (const std::runtime_error&) {
                // The server is stopped with its folder after the tests; nothing is left behind.
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<Json> CommandResult::jsonLines() const
{
    std::vector<Json> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(Json::parse(line, nullptr, false));
    }
    return lines;
}

CommandResult runService(const std::vector<std::string>& arguments, std::optional<std::int64_t> now,
                         const std::string& input)
{
    int inPipe[2];
    int outPipe[2];
    int errorPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errorPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make pipes");
    }
    FileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), errorPipe[1], STDERR_FILENO);
    const pid_t pid = spawn(arguments, now, actions);
    close(inPipe[0]);
    close(outPipe[1]);
    close(errorPipe[1]);
    // The inputs are a line or two, well within a pipe's buffer, so this never waits on the reader.
    if (!input.empty() && write(inPipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        ADD_FAILURE() << "cannot write the command's input";
    }
    close(inPipe[1]);
    CommandResult result;
    drain(outPipe[0], errorPipe[0], result.out, result.errors);
    close(outPipe[0]);
    close(errorPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = exitStatus(status);
    return result;
}

std::optional<std::string> Reply::header(const std::string& name) const
{
    const auto found = headers.find(name);
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

ServiceProcess::ServiceProcess(const std::filesystem::path& state, const std::filesystem::path& log,
                               std::optional<std::int64_t> now)
    : m_state(state)
{
    // The client writes to sockets that the service may close after refusing a request.
    signal(SIGPIPE, SIG_IGN);
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    m_pid = spawn({"serve", "--state", state.string(), "--port", "0"}, now, actions);

    const auto portFile = state / "port";
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream file(portFile);
        if (file >> m_port && m_port > 0) {
            return;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("serve ended before listening");
        }
        std::this_thread::sleep_for(pollInterval);
    }
    stop();
    throw std::runtime_error("serve did not write its port in time");
}

ServiceProcess::~ServiceProcess()
{
    stop();
}

int ServiceProcess::stop()
{
    if (m_pid < 0) {
        return -1;
    }
    kill(m_pid, SIGTERM);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    m_pid = -1;
    return exitStatus(status);
}

Reply ServiceProcess::post(const std::string& endpoint, const std::string& body,
                           const std::optional<std::string>& token) const
{
    httplib::Headers headers;
    if (token) {
        headers.emplace("Authorization", "Bearer " + *token);
    }
    return send("POST", "/api/" + endpoint, headers, body);
}

Reply ServiceProcess::send(const std::string& method, const std::string& path, const httplib::Headers& headers,
                           const std::string& body, const std::string& contentType) const
{
    httplib::SSLClient client("127.0.0.1", m_port);
    client.set_ca_cert_path((m_state / "ca.pem").c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(60));
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers = headers;
    if (!body.empty() || method == "POST") {
        request.body = body;
        request.set_header("Content-Type", contentType);
    }
    const auto result = client.send(request);
    if (!result) {
        ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(result.error());
        return {};
    }
    return Reply{result->status, result->body, result->headers};
}

void ServiceTest::start(std::optional<std::int64_t> now)
{
    m_service.emplace(state(), log(), now);
}

int ServiceTest::stop()
{
    const int status = m_service->stop();
    m_service.reset();
    return status;
}

CommandResult ServiceTest::command(std::vector<std::string> arguments, std::optional<std::int64_t> now,
                                   const std::string& input) const
{
    arguments.insert(arguments.begin() + 1, {"--state", state().string()});
    return runService(arguments, now, input);
}

std::string ServiceTest::issueCode(const std::vector<std::string>& extra, std::int64_t now) const
{
    std::vector<std::string> arguments{"code"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto result = command(arguments, now);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return result.out.substr(0, result.out.find('\n'));
}

std::string ServiceTest::recoveryCode(std::int64_t device) const
{
    const auto result = command({"recovery", "--device", std::to_string(device)});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return result.out.substr(0, result.out.find('\n'));
}

Reply ServiceTest::connect(const std::string& code)
{
    return service().post("connect", Json{{"code", code}, {"consent", true}}.dump());
}

std::string ServiceTest::pairDevice()
{
    const auto reply = connect(issueCode());
    EXPECT_EQ(reply.status, 200);
    const auto json = reply.json();
    return json.contains("token") && json["token"].is_string() ? json["token"].get<std::string>() : std::string();
}

Reply ServiceTest::testPair(const std::string& code, const std::string& token)
{
    return service().post("test-pair", Json{{"code", code}}.dump(), token);
}

Reply ServiceTest::sync(const std::string& token, const Json& samples, std::int64_t clock)
{
    return service().post("sync", syncBody(samples, clock).dump(), token);
}

Json syncBody(const Json& samples, std::int64_t clock)
{
    return Json{{"clock", clock}, {"paused", false}, {"browser", "off"},
                {"version", 0},   {"issue", false},  {"samples", samples}};
}

} // namespace brelo::test
