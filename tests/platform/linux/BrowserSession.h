#pragma once
// What the accessibility tests and benchmarks start around them: programs in process
// groups of their own, a virtual display, a private session bus, a page server on
// loopback and Debian's Chromium as a user would run it (no accessibility flag).
#include <httplib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace brelo::test {

using namespace std::chrono_literals;

// Checks the condition until it holds or the time is up; true when it held.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::steady_clock::duration limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A program in a process group of its own, with this environment plus `extra`, its
// output discarded; the whole group is ended when the object goes.
class Program {
public:
    Program(std::vector<std::string> arguments, const std::vector<std::string>& extra, int outputTo = -1)
    {
        std::vector<std::string> environment(extra);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (outputTo >= 0) {
            posix_spawn_file_actions_adddup2(&actions, outputTo, STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int error = posix_spawnp(&m_pid, arguments.front().c_str(), &actions, &attributes,
                                       pointers(arguments).data(), pointers(environment).data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            m_pid = -1;
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program()
    {
        if (m_pid <= 0) {
            return;
        }
        // The whole group: Chromium's helpers go with it.
        ::kill(-m_pid, SIGTERM);
        int status = 0;
        const bool ended = m_reaped || waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) != 0; }, 10s);
        ::kill(-m_pid, SIGKILL);
        if (!ended) {
            ::waitpid(m_pid, &status, 0);
        }
    }

    pid_t pid() const { return m_pid; }

    // Waits for the program to end by itself.
    void wait()
    {
        int status = 0;
        if (m_pid > 0 && !m_reaped) {
            ::waitpid(m_pid, &status, 0);
            m_reaped = true;
        }
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> result;
        for (std::string& text : texts) {
            result.push_back(text.data());
        }
        result.push_back(nullptr);
        return result;
    }

    pid_t m_pid = -1;
    bool m_reaped = false;
};

// The first line a program writes, read within the limit; empty when none came.
inline std::string firstLine(int from, std::chrono::seconds limit)
{
    std::string line;
    pollfd ready{from, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline && ::poll(&ready, 1, 200) >= 0) {
        if ((ready.revents & (POLLIN | POLLHUP)) == 0) {
            continue;
        }
        if (::read(from, &c, 1) != 1 || c == '\n') {
            break;
        }
        line += c;
    }
    return line;
}

// Xvfb on the first free display; it writes the display's number once it is ready.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        m_server = std::make_unique<Program>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
            std::vector<std::string>{}, ends[1]);
        ::close(ends[1]);
        const std::string number = firstLine(ends[0], 30s);
        ::close(ends[0]);
        if (!number.empty()) {
            m_name = ":" + number;
        }
    }

    // Empty when the server did not come up.
    const std::string& name() const { return m_name; }

private:
    std::unique_ptr<Program> m_server;
    std::string m_name;
};

inline bool installed(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A session bus of our own, for a benchmark that runs outside scripts/test-env: the
// bus's address and a private runtime folder go into this process's environment.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::filesystem::path& runtime)
    {
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        m_daemon = std::make_unique<Program>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
            std::vector<std::string>{}, ends[1]);
        ::close(ends[1]);
        m_address = firstLine(ends[0], 30s);
        ::close(ends[0]);
        if (!m_address.empty()) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        }
    }
    const std::string& address() const { return m_address; }

private:
    std::unique_ptr<Program> m_daemon;
    std::string m_address;
};

// Serves fixed pages on 127.0.0.1 from a thread of its own. A leaving page (path to
// destination path) goes on to its destination by itself once the gate is opened, as a
// page that navigates would; until then it waits on a request the server holds.
class PageServer {
public:
    explicit PageServer(const std::map<std::string, std::string>& pages,
                        const std::map<std::string, std::string>& leaving = {})
    {
        for (const auto& [path, title] : pages) {
            const auto destination = leaving.find(path);
            const std::string script =
                destination == leaving.end()
                    ? std::string()
                    : "<script>fetch('/gate').then(() => { location = '" + destination->second + "'; });</script>";
            const std::string body = "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1><p>" +
                                     std::string(2000, 'x') + "</p>" + script + "</body></html>";
            m_server.Get(path, [body](const httplib::Request&, httplib::Response& response) {
                response.set_content(body, "text/html");
            });
        }
        m_server.Get("/gate", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(m_gateMutex);
            m_gateChanged.wait(lock, [this] { return m_gateOpen; });
            response.set_content("open", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port > 0) {
            m_serving = std::thread([this] { m_server.listen_after_bind(); });
        }
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    ~PageServer()
    {
        // A held request must end before the server can.
        openGate();
        if (m_serving.joinable()) {
            m_server.stop();
            m_serving.join();
        }
    }
    void openGate()
    {
        {
            const std::lock_guard lock(m_gateMutex);
            m_gateOpen = true;
        }
        m_gateChanged.notify_all();
    }
    std::string address(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    bool serving() const { return m_port > 0; }

private:
    std::mutex m_gateMutex;
    std::condition_variable m_gateChanged;
    bool m_gateOpen = false;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_serving;
};

// Chromium's command line with a fresh profile in `home`, showing the pages in tabs
// (the first in front). Run again with the same home, it hands the pages to the one
// that runs, which opens them in new tabs in front.
inline std::vector<std::string> chromiumArguments(const std::filesystem::path& home,
                                                  const std::vector<std::string>& pages,
                                                  const std::vector<std::string>& flags = {})
{
    std::vector<std::string> arguments{"chromium",
                                       "--user-data-dir=" + (home / "profile").string(),
                                       "--no-first-run",
                                       "--no-default-browser-check",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--password-store=basic"};
    // Root cannot use Chromium's sandbox; tests and CI run as root.
    if (::geteuid() == 0) {
        arguments.emplace_back("--no-sandbox");
    }
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    arguments.insert(arguments.end(), pages.begin(), pages.end());
    return arguments;
}

inline std::vector<std::string> chromiumEnvironment(const std::filesystem::path& home, const std::string& display)
{
    return {"DISPLAY=" + display, "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string()};
}

// Chromium on the display, as a user would run it (no accessibility flag).
inline std::unique_ptr<Program> startChromium(const std::filesystem::path& home, const std::string& display,
                                              const std::vector<std::string>& pages,
                                              const std::vector<std::string>& flags = {})
{
    return std::make_unique<Program>(chromiumArguments(home, pages, flags), chromiumEnvironment(home, display));
}

} // namespace brelo::test
