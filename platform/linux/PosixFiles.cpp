#include "platform/linux/PosixFiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace brelo {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }

    // Closes now and reports the outcome: on some file systems the write error only
    // shows here.
    int close() noexcept
    {
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// Removes the temporary file from its folder unless the rename has taken it over.
class TemporaryFile {
public:
    TemporaryFile(int folder, std::string name) : m_folder(folder), m_name(std::move(name)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (!m_name.empty()) {
            ::unlinkat(m_folder, m_name.c_str(), 0);
        }
    }

    const std::string& name() const noexcept { return m_name; }
    void release() noexcept { m_name.clear(); }

private:
    int m_folder;
    std::string m_name;
};

std::optional<std::filesystem::path> absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

int mkdirPrivate(const std::filesystem::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The umask may have taken bits away; the folder's privacy must not depend on it.
        return ::chmod(folder.c_str(), 0700) == 0 ? 0 : errno;
    }
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    }
    return error;
}

int writeAll(int fd, ByteView content)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        content = content.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

// "." + name + "." + 16 random hexadecimal digits + ".tmp", to go beside the target.
int temporaryName(const std::filesystem::path& file, std::string& temporary)
{
    std::array<std::uint8_t, 8> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        return errno != 0 ? errno : EIO;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string name(1, '.');
    name += file.filename().string();
    name += '.';
    for (const std::uint8_t octet : random) {
        name.push_back(digits[octet >> 4]);
        name.push_back(digits[octet & 0x0F]);
    }
    temporary = name + ".tmp";
    return 0;
}

// Whether the entry is a temporary of the target, as temporaryName makes them.
bool isTemporaryOf(const std::string& entry, const std::string& target)
{
    const std::string prefix = "." + target + ".";
    const std::string_view suffix = ".tmp";
    if (entry.size() != prefix.size() + 16 + suffix.size() || !entry.starts_with(prefix) || !entry.ends_with(suffix)) {
        return false;
    }
    const auto random = std::string_view(entry).substr(prefix.size(), 16);
    return random.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A write that was killed between creating its temporary and the rename leaves the
// temporary behind. One older than any write takes is removed; a younger one may be
// another writer's, still at work. True when none is left.
bool sweepTemporaries(const std::filesystem::path& file)
{
    constexpr auto oldEnough = std::chrono::minutes(1);
    const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    const std::string target = file.filename().string();
    std::error_code error;
    const auto now = std::filesystem::file_time_type::clock::now();
    bool clean = true;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (!isTemporaryOf(entry, target)) {
            continue;
        }
        std::error_code statError;
        const auto modified = std::filesystem::last_write_time(it->path(), statError);
        if (statError || now - modified <= oldEnough || ::unlink(it->path().c_str()) != 0) {
            clean = false;
        }
    }
    return clean && !error;
}

} // namespace

// The folder of the last write, held open for the writes after it.
struct PosixFiles::HeldFolder {
    std::filesystem::path path;
    dev_t device;
    ino_t inode;
    FileDescriptor fd;
    // No temporary left behind by a killed write is in it any more.
    bool swept = false;
};

PosixFiles::PosixFiles()
{
    if (auto xdg = absoluteVariable("XDG_DATA_HOME")) {
        m_dataHome = std::move(xdg);
    } else if (auto home = absoluteVariable("HOME")) {
        m_dataHome = *home / ".local" / "share";
    }
}

PosixFiles::PosixFiles(std::filesystem::path dataHome) : m_dataHome(std::move(dataHome)) {}

PosixFiles::~PosixFiles() = default;

int PosixFiles::dataHome(std::filesystem::path& folder)
{
    if (!m_dataHome) {
        return ENOENT;
    }
    folder = *m_dataHome;
    return 0;
}

int PosixFiles::createDirectories(const std::filesystem::path& folder)
{
    // Every save asks for its folder, which is nearly always there.
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return 0;
    }
    std::filesystem::path prefix;
    for (const auto& part : folder.lexically_normal()) {
        prefix /= part;
        if (part == prefix.root_path() || part.empty()) {
            continue;
        }
        if (const int error = mkdirPrivate(prefix)) {
            return error;
        }
    }
    return 0;
}

bool PosixFiles::exists(const std::filesystem::path& file)
{
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

int PosixFiles::read(const std::filesystem::path& file, Bytes& content)
{
    // Not following a link keeps the read inside the folder it names; not blocking keeps
    // a FIFO from holding the start up until someone writes into it.
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        const int error = errno;
        struct stat target {};
        // Callers ask whether a folder is a folder by reading it, also through a link.
        if (error == ELOOP && ::stat(file.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
            return EISDIR;
        }
        return error;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return errno;
    }
    if (S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > largestReadableFile) {
        return EFBIG;
    }
    Bytes data;
    data.reserve(static_cast<std::size_t>(info.st_size));
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            break;
        }
        // The file may grow while it is read.
        if (data.size() + static_cast<std::size_t>(got) > largestReadableFile) {
            return EFBIG;
        }
        data.insert(data.end(), chunk.begin(), chunk.begin() + got);
    }
    content = std::move(data);
    return 0;
}

int PosixFiles::folderOf(const std::filesystem::path& file, int& folderFd)
{
    const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    struct stat now {};
    if (::stat(folder.c_str(), &now) != 0) {
        return errno;
    }
    if (!S_ISDIR(now.st_mode)) {
        return ENOTDIR;
    }
    // The folder held open stands for the path only while the path still names it: one
    // deleted or moved away and made anew is another folder. Held open, its inode cannot
    // be reused for the new one.
    if (!m_folder || m_folder->path != folder || m_folder->device != now.st_dev || m_folder->inode != now.st_ino) {
        m_folder.reset();
        FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!opened) {
            return errno;
        }
        struct stat held {};
        if (::fstat(opened.get(), &held) != 0) {
            return errno;
        }
        m_folder = std::make_unique<HeldFolder>(HeldFolder{folder, held.st_dev, held.st_ino, std::move(opened)});
    }
    folderFd = m_folder->fd.get();
    return 0;
}

int PosixFiles::writeAtomically(const std::filesystem::path& file, ByteView content)
{
    int folder = -1;
    if (const int error = folderOf(file, folder)) {
        return error;
    }
    std::string name;
    int fdNumber = -1;
    // A name that exists already is drawn again; anything else is the answer.
    for (int attempt = 0; attempt < 8 && fdNumber < 0; ++attempt) {
        if (const int error = temporaryName(file, name)) {
            return error;
        }
        fdNumber = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fdNumber < 0 && errno != EEXIST) {
            return errno;
        }
    }
    if (fdNumber < 0) {
        return EEXIST;
    }
    FileDescriptor fd(fdNumber);
    TemporaryFile temporary(folder, name);
    if (const int error = writeAll(fd.get(), content)) {
        return error;
    }
    if (::fsync(fd.get()) != 0) {
        return errno;
    }
    if (const int error = fd.close()) {
        return error;
    }
    const std::string target = file.filename().string();
    if (::renameat(folder, temporary.name().c_str(), folder, target.c_str()) != 0) {
        return errno;
    }
    temporary.release();
    // Only a write killed before its rename leaves a temporary behind, which none of this
    // process's writes can be: once the folder is clean, later writes need not look.
    if (!m_folder->swept) {
        m_folder->swept = sweepTemporaries(file);
    }
    // Once the rename has landed the new file is the one every reader sees, so a failed
    // folder sync is no failure of the write: reporting one would make callers undo what
    // is already in place. The sync makes the rename survive a power loss.
    (void)::fsync(folder);
    return 0;
}

int PosixFiles::remove(const std::filesystem::path& file)
{
    return ::unlink(file.c_str()) == 0 ? 0 : errno;
}

} // namespace brelo
