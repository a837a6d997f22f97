#include "platform/linux/ProcessInfo.h"

#include "platform/linux/GlibHandles.h"

#include <glib.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

namespace brelo {
namespace {

struct KeyFileFree {
    void operator()(GKeyFile* file) const noexcept { g_key_file_free(file); }
};

std::optional<std::string> readWhole(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Application ids are reverse-DNS names; anything else is not taken as one.
bool isApplicationId(std::string_view id)
{
    return !id.empty() && id.size() <= 255 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

std::optional<std::string> idFromFlatpakInfo(const std::filesystem::path& file)
{
    std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        return std::nullopt;
    }
    TextPtr name(g_key_file_get_string(keys.get(), "Application", "name", nullptr));
    if (!name || !isApplicationId(name.get())) {
        return std::nullopt;
    }
    return std::string(name.get());
}

// Flatpak starts every sandbox in a scope named app-flatpak-<id>-<number>.scope.
std::optional<std::string> idFromCgroup(const std::filesystem::path& file)
{
    const auto content = readWhole(file);
    if (!content) {
        return std::nullopt;
    }
    constexpr std::string_view prefix = "app-flatpak-";
    constexpr std::string_view suffix = ".scope";
    std::istringstream lines(*content);
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.rfind(prefix);
        const auto end = line.find(suffix, start == std::string::npos ? 0 : start);
        if (start == std::string::npos || end == std::string::npos) {
            continue;
        }
        const std::string_view scope =
            std::string_view(line).substr(start + prefix.size(), end - start - prefix.size());
        const auto dash = scope.rfind('-');
        if (dash == std::string_view::npos || dash + 1 == scope.size() ||
            !std::all_of(scope.begin() + static_cast<std::ptrdiff_t>(dash) + 1, scope.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const std::string_view id = scope.substr(0, dash);
        if (isApplicationId(id)) {
            return std::string(id);
        }
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path processFolder(std::int32_t pid)
{
    return std::filesystem::path("/proc") / std::to_string(pid);
}

std::optional<std::uint64_t> processStartTime(const std::filesystem::path& folder)
{
    const auto stat = readWhole(folder / "stat");
    if (!stat) {
        return std::nullopt;
    }
    // The command name in parentheses may itself hold blanks and parentheses.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat->substr(close + 1));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    // After the name: state is the first field, the start time the twentieth.
    constexpr std::size_t startTimeIndex = 19;
    if (values.size() <= startTimeIndex || values[0] == "Z" || values[0] == "X" || values[0] == "x") {
        return std::nullopt;
    }
    const std::string& text = values[startTimeIndex];
    std::uint64_t ticks = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ticks);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return ticks;
}

std::optional<std::filesystem::path> processExecutable(const std::filesystem::path& folder)
{
    std::error_code error;
    const auto link = folder / "exe";
    const auto target = std::filesystem::read_symlink(link, error);
    if (error || !target.is_absolute()) {
        return std::nullopt;
    }
    struct stat running {};
    struct stat named {};
    if (::stat(link.c_str(), &running) != 0 || ::stat(target.c_str(), &named) != 0 || running.st_dev != named.st_dev ||
        running.st_ino != named.st_ino) {
        return std::nullopt;
    }
    return target;
}

std::optional<std::string> flatpakApplicationId(const std::filesystem::path& folder)
{
    if (auto id = idFromFlatpakInfo(folder / "root" / ".flatpak-info")) {
        return id;
    }
    return idFromCgroup(folder / "cgroup");
}

std::optional<std::string> flatpakInstance(const std::filesystem::path& folder)
{
    std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
    if (g_key_file_load_from_file(keys.get(), (folder / "root" / ".flatpak-info").c_str(), G_KEY_FILE_NONE, nullptr)) {
        const TextPtr instance(g_key_file_get_string(keys.get(), "Instance", "instance-id", nullptr));
        if (instance && instance.get()[0] != '\0') {
            return "instance " + std::string(instance.get());
        }
    }
    const auto content = readWhole(folder / "cgroup");
    if (!content || !idFromCgroup(folder / "cgroup")) {
        return std::nullopt;
    }
    // The scope's whole line: its number tells one running instance from another.
    std::istringstream lines(*content);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("app-flatpak-") != std::string::npos) {
            return "scope " + line;
        }
    }
    return std::nullopt;
}

bool sameProcessOrSandbox(std::int32_t peer, std::int32_t target)
{
    if (peer == target) {
        return true;
    }
    if (peer <= 0 || target <= 0) {
        return false;
    }
    const std::optional<std::string> sandbox = flatpakInstance(processFolder(target));
    return sandbox && flatpakInstance(processFolder(peer)) == sandbox;
}

std::shared_ptr<const ProcessWatch> ProcessWatch::open(std::int32_t pid, std::uint64_t startTime)
{
    // Through syscall(): the C library's <sys/pidfd.h> of Debian 12 lacks C linkage.
    const auto fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return nullptr;
    }
    std::shared_ptr<const ProcessWatch> watch(new ProcessWatch(fd));
    // The id may have gone to another process before the pidfd was taken.
    if (processStartTime(processFolder(pid)) != startTime) {
        return nullptr;
    }
    return watch;
}

ProcessWatch::~ProcessWatch()
{
    ::close(m_fd);
}

bool ProcessWatch::ended() const
{
    pollfd exited{m_fd, POLLIN, 0};
    return ::poll(&exited, 1, 0) > 0;
}

} // namespace brelo
