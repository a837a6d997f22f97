#include "platform/linux/PosixFiles.h"
#include "tests/platform/linux/TempFolder.h"
#include "tests/support/ScopedVariable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace brelo {
namespace {

using test::ScopedVariable;
using test::TempFolder;
using ::testing::ElementsAre;

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

unsigned modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

void plant(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string contentOf(PosixFiles& files, const std::filesystem::path& path)
{
    Bytes content;
    EXPECT_EQ(files.read(path, content), 0) << path;
    return std::string(asText(content));
}

std::vector<std::string> entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PosixFiles, DataHomeFollowsTheXdgRules)
{
    const struct {
        const char* name;
        const char* xdgDataHome;
        const char* home;
        std::optional<std::filesystem::path> expected; // none: ENOENT
    } cases[] = {
        {"XDG_DATA_HOME wins", "/data/user", "/home/user", "/data/user"},
        {"without XDG_DATA_HOME the home's .local/share", nullptr, "/home/user", "/home/user/.local/share"},
        {"an empty XDG_DATA_HOME is ignored", "", "/home/user", "/home/user/.local/share"},
        {"a relative XDG_DATA_HOME is ignored", "data", "/home/user", "/home/user/.local/share"},
        {"neither variable names a folder", nullptr, nullptr, std::nullopt},
        {"a relative HOME names none", nullptr, "home", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedVariable xdg("XDG_DATA_HOME", c.xdgDataHome);
        const ScopedVariable home("HOME", c.home);
        PosixFiles files;
        std::filesystem::path folder;
        if (c.expected) {
            EXPECT_EQ(files.dataHome(folder), 0);
            EXPECT_EQ(folder, *c.expected);
        } else {
            EXPECT_EQ(files.dataHome(folder), ENOENT);
        }
    }
}

TEST(PosixFiles, CreatesEveryMissingDirectoryPrivateWhateverTheUmask)
{
    const TempFolder temp;
    PosixFiles files(temp.path());
    const auto existing = temp.path() / "existing";
    ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(existing.c_str(), 0755), 0);
    const ScopedUmask umask(0222);

    const auto target = existing / "a" / "b" / "Brelo";
    EXPECT_EQ(files.createDirectories(target), 0);
    EXPECT_EQ(modeOf(existing / "a"), 0700u);
    EXPECT_EQ(modeOf(existing / "a" / "b"), 0700u);
    EXPECT_EQ(modeOf(target), 0700u);
    EXPECT_EQ(modeOf(existing), 0755u) << "an existing directory keeps its permissions";
    EXPECT_EQ(files.createDirectories(target), 0) << "existing already is success";
}

// Root ignores permission bits, but nobody can put anything below a regular file.
TEST(PosixFiles, APathBelowARegularFileFailsForEveryOperation)
{
    const TempFolder temp;
    PosixFiles files(temp.path());
    const auto blocker = temp.path() / "blocker";
    plant(blocker, "x");
    const auto below = blocker / "data.bin";

    EXPECT_EQ(files.createDirectories(blocker), ENOTDIR) << "a file where the folder goes";
    EXPECT_EQ(files.createDirectories(below), ENOTDIR);
    EXPECT_EQ(files.writeAtomically(below, asBytes("new")), ENOTDIR);
    Bytes content;
    EXPECT_EQ(files.read(below, content), ENOTDIR);
    EXPECT_FALSE(files.exists(below));
    EXPECT_EQ(files.remove(below), ENOTDIR);
    EXPECT_THAT(entries(temp.path()), ElementsAre("blocker"));
}

TEST(PosixFiles, AtomicWriteReplacesTheWholeFile)
{
    const TempFolder temp;
    PosixFiles files(temp.path());
    const ScopedUmask umask(0022);
    const auto file = temp.path() / "data.bin";

    EXPECT_EQ(files.writeAtomically(file, asBytes("a longer first content")), 0);
    EXPECT_EQ(contentOf(files, file), "a longer first content");
    EXPECT_EQ(files.writeAtomically(file, asBytes("short")), 0);
    EXPECT_EQ(contentOf(files, file), "short");
    EXPECT_EQ(files.writeAtomically(file, {}), 0);
    EXPECT_EQ(contentOf(files, file), "");
    EXPECT_EQ(modeOf(file), 0644u) << "new files get the default permissions";
    EXPECT_THAT(entries(temp.path()), ElementsAre("data.bin"));
}

TEST(PosixFiles, AWriteSweepsTheTemporariesThatKilledWritesLeftBehind)
{
    const TempFolder temp;
    PosixFiles files(temp.path());
    const auto file = temp.path() / "data.bin";
    const auto place = [&](const std::string& name, std::chrono::minutes age) {
        std::ofstream(temp.path() / name) << "sealed";
        std::filesystem::last_write_time(temp.path() / name, std::filesystem::file_time_type::clock::now() - age);
    };
    place(".data.bin.0123456789abcdef.tmp", std::chrono::minutes(5));
    place(".data.bin.fedcba9876543210.tmp", std::chrono::minutes(0)); // a writer at work
    place(".other.bin.0123456789abcdef.tmp", std::chrono::minutes(5));
    place(".data.bin.0123456789ABCDEF.tmp", std::chrono::minutes(5));
    place(".data.bin.0123.tmp", std::chrono::minutes(5));

    ASSERT_EQ(files.writeAtomically(file, asBytes("new")), 0);

    EXPECT_THAT(entries(temp.path()),
                ElementsAre(".data.bin.0123.tmp", ".data.bin.0123456789ABCDEF.tmp", ".data.bin.fedcba9876543210.tmp",
                            ".other.bin.0123456789abcdef.tmp", "data.bin"));
}

// Writes keep their folder open; one deleted or moved away and made anew under the same
// path must get the next write, and a folder that is gone must fail it.
TEST(PosixFiles, AWriteGoesToTheFolderThePathNamesNow)
{
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& folder)> replace;
    } cases[] = {
        {"deleted", [](const std::filesystem::path& folder) { std::filesystem::remove_all(folder); }},
        {"moved away",
         [](const std::filesystem::path& folder) { std::filesystem::rename(folder, folder.string() + ".old"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        PosixFiles files(temp.path());
        const auto folder = temp.path() / "Brelo";
        const auto file = folder / "data.bin";
        ASSERT_EQ(files.createDirectories(folder), 0);
        ASSERT_EQ(files.writeAtomically(file, asBytes("first")), 0);

        c.replace(folder);
        EXPECT_EQ(files.writeAtomically(file, asBytes("lost")), ENOENT);
        ASSERT_EQ(files.createDirectories(folder), 0);
        ASSERT_EQ(files.writeAtomically(file, asBytes("second")), 0);
        EXPECT_EQ(contentOf(files, file), "second");
        EXPECT_THAT(entries(folder), ElementsAre("data.bin"));
    }
}

TEST(PosixFiles, ReportsWhatIsThereAndWhatIsNot)
{
    const TempFolder temp;
    PosixFiles files(temp.path());
    const auto file = temp.path() / "data.bin";
    Bytes content;

    EXPECT_FALSE(files.exists(file));
    EXPECT_EQ(files.read(file, content), ENOENT);
    EXPECT_EQ(files.remove(file), ENOENT);
    plant(file, "x");
    EXPECT_TRUE(files.exists(file));
    EXPECT_TRUE(files.exists(temp.path()));
    EXPECT_EQ(files.read(temp.path(), content), EISDIR);
    // A folder behind a link is still a folder (an autostart folder kept elsewhere);
    // a link to a file is refused, and one to nothing is there all the same.
    std::filesystem::create_directory_symlink(temp.path(), temp.path() / "folder-link");
    EXPECT_EQ(files.read(temp.path() / "folder-link", content), EISDIR);
    std::filesystem::create_symlink(file, temp.path() / "file-link");
    EXPECT_EQ(files.read(temp.path() / "file-link", content), ELOOP);
    std::filesystem::create_symlink(temp.path() / "nothing", temp.path() / "dangling-link");
    EXPECT_TRUE(files.exists(temp.path() / "dangling-link"));
    EXPECT_EQ(files.remove(file), 0);
    EXPECT_FALSE(files.exists(file));
}

// Real failures at each step of the atomic write that can be made to fail for root: the
// old file must survive whole, and the temporary file must be gone.
TEST(PosixFiles, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const struct {
        const char* name;
        // Makes the next write fail; the returned function undoes that.
        std::function<std::function<void()>(const std::filesystem::path& file)> arrange;
        int error;
    } cases[] = {
        {"no file descriptor left for the temporary file",
         [](const std::filesystem::path&) {
             rlimit old{};
             ::getrlimit(RLIMIT_NOFILE, &old);
             const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
             ::close(lowestFree);
             rlimit tight = old;
             tight.rlim_cur = static_cast<rlim_t>(lowestFree);
             ::setrlimit(RLIMIT_NOFILE, &tight);
             return std::function<void()>([old] { ::setrlimit(RLIMIT_NOFILE, &old); });
         },
         EMFILE},
        {"the file size limit stops the write half way",
         [](const std::filesystem::path&) {
             rlimit old{};
             ::getrlimit(RLIMIT_FSIZE, &old);
             rlimit tight = old;
             tight.rlim_cur = 8;
             const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
             ::setrlimit(RLIMIT_FSIZE, &tight);
             return std::function<void()>([old, oldHandler] {
                 ::setrlimit(RLIMIT_FSIZE, &old);
                 std::signal(SIGXFSZ, oldHandler);
             });
         },
         EFBIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        PosixFiles files(temp.path());
        const auto file = temp.path() / "data.bin";
        plant(file, "old");
        // Also warms up the sanitizer's type check, which needs a file descriptor itself.
        ASSERT_TRUE(files.exists(file));

        const auto undo = c.arrange(file);
        const int error = files.writeAtomically(file, asBytes("a new content longer than eight bytes"));
        undo();

        EXPECT_EQ(error, c.error);
        EXPECT_EQ(contentOf(files, file), "old");
        EXPECT_THAT(entries(temp.path()), ElementsAre("data.bin"));
    }
}

TEST(PosixFiles, AFailedRenameLeavesNoTemporaryFile)
{
    const TempFolder temp;
    PosixFiles files(temp.path());
    const auto file = temp.path() / "data.bin";
    ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);

    EXPECT_EQ(files.writeAtomically(file, asBytes("new")), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_THAT(entries(temp.path()), ElementsAre("data.bin"));
}

} // namespace
} // namespace brelo
