// The storage on real files: what else than a stored file may lie in its place, and a
// folder that cannot be synced once a write's rename has landed.
#include "main/vault/Vault.h"
#include "platform/fake/MemorySecretStore.h"
#include "platform/linux/OpenSslCrypto.h"
#include "platform/linux/PosixFiles.h"
#include "tests/main/records/Support.h"
#include "tests/main/vault/VaultWorld.h"
#include "tests/platform/linux/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>

namespace {

// While set, syncing a directory fails as a failing disk makes it fail; counts the failures.
std::atomic<bool> folderSyncFails{false};
std::atomic<int> failedFolderSyncs{0};

} // namespace

// Stands in for the C library's fsync in this test program, the storage code's included.
extern "C" int fsync(int fd)
{
    struct stat info {};
    if (folderSyncFails && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ++failedFolderSyncs;
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace brelo {
namespace {

const Link link("token", "Mia", "Mia's laptop");

struct Disk {
    Disk() { test::forgetCurrent(); }

    std::filesystem::path folder() const { return temp.path() / "Brelo"; }

    test::TempFolder temp;
    fake::MemorySecretStore store;
    PosixFiles files{temp.path()};
    OpenSslCrypto crypto;
    Vault::Platform platform{store, files, crypto, "app.brelo.test"};
};

LocalData recorded()
{
    LocalData local;
    local.pending.emplace_back(1700000000, 1700000005, "active", "org.example.editor", "Editor", std::nullopt);
    return local;
}

// Puts something other than a regular file where a stored file was; a link points at
// the file itself, moved aside.
using Plant = std::function<void(const std::filesystem::path& place)>;

void plantFifo(const std::filesystem::path& place)
{
    std::filesystem::remove(place);
    ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
}

void plantDirectory(const std::filesystem::path& place)
{
    std::filesystem::remove(place);
    std::filesystem::create_directory(place);
}

void plantLink(const std::filesystem::path& place)
{
    const auto aside = place.parent_path().parent_path() / place.filename();
    std::filesystem::rename(place, aside);
    std::filesystem::create_symlink(aside, place);
}

void plantHugeSparseFile(const std::filesystem::path& place)
{
    const int fd = ::open(place.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
    ::close(fd);
}

struct Kind {
    const char* name;
    Plant plant;
    int error;
};

const Kind kinds[] = {
    {"a FIFO", plantFifo, EINVAL},
    {"a directory", plantDirectory, EISDIR},
    {"a symbolic link to the file", plantLink, ELOOP},
    {"a sparse file of 1 TiB", plantHugeSparseFile, EFBIG},
};

// Each stored place in turn, each kind of thing in it: the read fails at once with the
// kind's errno, whatever waits or is vast there.
TEST(VaultOnDisk, ReadsOnlyRegularFilesOfASaneSizeInEveryStoredPlace)
{
    struct Place {
        const char* name;
        // Stores a pairing with data and names the place; the read reads it back.
        std::function<std::filesystem::path(Disk&)> store;
        std::function<Vault::Error(Disk&)> read;
    };
    const auto loadError = [](Disk& disk) {
        const auto stored = Vault::get(disk.platform);
        EXPECT_TRUE(stored && *stored);
        const auto loaded = Vault::load(disk.platform, link);
        return loaded ? Vault::Error(Vault::Unreadable{}) : loaded.error();
    };
    const Place places[] = {
        {"the pairing record",
         [](Disk& disk) {
             const auto slot = Vault::prepare(disk.platform);
             EXPECT_TRUE(slot && Vault::activate(disk.platform, link, *slot));
             return disk.folder() / "pairing-v2.json";
         },
         [](Disk& disk) {
             const auto stored = Vault::get(disk.platform);
             return stored ? Vault::Error(Vault::Unreadable{}) : stored.error();
         }},
        {"the data file of a slot pairing",
         [](Disk& disk) {
             const auto slot = Vault::prepare(disk.platform);
             EXPECT_TRUE(slot && Vault::activate(disk.platform, link, *slot));
             EXPECT_TRUE(Vault::save(disk.platform, recorded(), link));
             return Vault::file(disk.platform).value();
         },
         loadError},
        {"the data file of a legacy pairing",
         [](Disk& disk) {
             disk.store.put({"app.brelo.test", "paired-mac"}, asBytes(R"({"token":"token","child":"Mia","name":"x"})"));
             EXPECT_EQ(disk.files.createDirectories(disk.folder()), 0);
             EXPECT_TRUE(Vault::save(disk.platform, recorded(), link));
             return disk.folder() / "queue.bin";
         },
         loadError},
    };
    // A read that waits for a writer of the FIFO ends the test program here with SIGALRM
    // rather than hanging it.
    ::alarm(60);
    for (const auto& place : places) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " as " + place.name);
            Disk disk;
            const auto path = place.store(disk);
            ASSERT_TRUE(std::filesystem::is_regular_file(path));
            kind.plant(path);
            test::forgetCurrent();
            EXPECT_EQ(place.read(disk), Vault::Error(Vault::FileFailure{kind.error}));
        }
    }
    ::alarm(0);
}

// Once the rename has landed the new file is in place: a folder that will not sync then
// must not turn a done write into a failure that makes the caller undo it.
TEST(VaultOnDisk, AWriteWhoseFolderWillNotSyncAfterTheRenameCounts)
{
    Disk disk;
    const auto slot = Vault::prepare(disk.platform);
    ASSERT_TRUE(slot);
    failedFolderSyncs = 0;
    folderSyncFails = true;

    const auto activated = Vault::activate(disk.platform, link, *slot);
    const auto saved = Vault::save(disk.platform, recorded(), link);
    const int failedBeforeClear = failedFolderSyncs;
    folderSyncFails = false;

    EXPECT_TRUE(activated);
    EXPECT_TRUE(saved);
    EXPECT_GE(failedBeforeClear, 2) << "both writes met a failing folder sync";
    test::forgetCurrent();
    EXPECT_THAT(Vault::get(disk.platform), test::Holds(std::optional<Link>(link)));
    EXPECT_THAT(Vault::load(disk.platform, link), test::Holds(recorded()));

    folderSyncFails = true;
    const Vault::Cleared cleared = Vault::clear(disk.platform);
    folderSyncFails = false;
    EXPECT_GT(failedFolderSyncs, failedBeforeClear);
    EXPECT_TRUE(cleared.record);
    EXPECT_TRUE(cleared.secret);
    EXPECT_THAT(Vault::get(disk.platform), test::Holds(std::optional<Link>()));
}

} // namespace
} // namespace brelo
