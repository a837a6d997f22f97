#pragma once
// What /proc says about another process. Each function takes the process's folder
// (normally /proc/PID), so that the readings work on any tree laid out like /proc.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace brelo {

std::filesystem::path processFolder(std::int32_t pid);

// The kernel's start time of the process (clock ticks since boot): with the process
// id it names one process, also after the id is reused. Nothing once the process has
// exited, zombies included.
std::optional<std::uint64_t> processStartTime(const std::filesystem::path& folder);

// The program the process runs, when that path names the same file for us as for the
// process: not for a program since replaced or deleted, nor for one inside a sandbox.
std::optional<std::filesystem::path> processExecutable(const std::filesystem::path& folder);

// The application id of a Flatpak sandbox the process runs in: from the sandbox's
// .flatpak-info, else from the systemd scope Flatpak starts it in.
std::optional<std::string> flatpakApplicationId(const std::filesystem::path& folder);

// What names the running Flatpak sandbox the process is in, the same for each of its
// processes, the bus proxies Flatpak starts for it included (they see the application's
// .flatpak-info): its instance id, else its systemd scope. Nothing outside a sandbox.
std::optional<std::string> flatpakInstance(const std::filesystem::path& folder);

// Whether the process on the other end of a bus connection speaks for the target
// process: the same process, or one of the target's Flatpak sandbox.
bool sameProcessOrSandbox(std::int32_t peer, std::int32_t target);

// A process followed through a pidfd: it cannot be mistaken for a later process that
// gets the same id, and asking whether it ended costs one system call instead of a
// read of /proc.
class ProcessWatch {
public:
    // Nothing when the system has no pidfds, or the process with this id is not the
    // one that started at startTime (any more).
    static std::shared_ptr<const ProcessWatch> open(std::int32_t pid, std::uint64_t startTime);

    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;
    ~ProcessWatch();

    // True once the process has exited, also while it is a zombie.
    bool ended() const;

private:
    explicit ProcessWatch(int fd) : m_fd(fd) {}
    int m_fd;
};

} // namespace brelo
