// Readings of /proc: of this process and its children, and of made-up process folders
// for the sandbox cases.
#include "platform/linux/ProcessInfo.h"
#include "tests/platform/linux/Spawned.h"
#include "tests/platform/linux/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace brelo {
namespace {

using test::Spawned;
using test::TempFolder;
using test::waitUntil;

struct SandboxCase {
    const char* name;
    const char* flatpakInfo; // nullptr: no such file
    const char* cgroup;
    std::optional<std::string> id;
};

class FlatpakTest : public ::testing::TestWithParam<SandboxCase> {};

TEST_P(FlatpakTest, theApplicationIdComesFromTheSandboxOrItsScope)
{
    const TempFolder folder;
    std::filesystem::create_directories(folder.path() / "root");
    if (GetParam().flatpakInfo != nullptr) {
        std::ofstream(folder.path() / "root/.flatpak-info") << GetParam().flatpakInfo;
    }
    std::ofstream(folder.path() / "cgroup") << GetParam().cgroup;

    EXPECT_EQ(flatpakApplicationId(folder.path()), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(
    EachSandbox, FlatpakTest,
    ::testing::Values(SandboxCase{"InfoFile", "[Application]\nname=org.example.App\nruntime=runtime/x\n",
                                  "0::/user.slice/app-flatpak-org.example.Other-11.scope\n", "org.example.App"},
                      SandboxCase{"ScopeOnly", nullptr,
                                  "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                  "app-flatpak-org.example.Tool_2-1234.scope\n",
                                  "org.example.Tool_2"},
                      SandboxCase{"RuntimeInfoFallsBackToTheScope", "[Runtime]\nname=org.example.Platform\n",
                                  "0::/app.slice/app-flatpak-org.example.Game-7.scope\n", "org.example.Game"},
                      SandboxCase{"OrdinaryScope", nullptr, "0::/user.slice/app.slice/app-gnome-firefox-1234.scope\n",
                                  std::nullopt},
                      SandboxCase{"NameWithBlanksIsNoId", "[Application]\nname=not an id\n", "0::/\n", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// A browser's processes and the bus proxy Flatpak starts beside it share one instance;
// another instance of the same application does not.
TEST(FlatpakInstance, namesOneRunningSandbox)
{
    struct Process {
        const char* flatpakInfo; // nullptr: no such file
        const char* cgroup;
    };
    const auto instanceOf = [](const Process& process) {
        const TempFolder folder;
        std::filesystem::create_directories(folder.path() / "root");
        if (process.flatpakInfo != nullptr) {
            std::ofstream(folder.path() / "root/.flatpak-info") << process.flatpakInfo;
        }
        std::ofstream(folder.path() / "cgroup") << process.cgroup;
        return flatpakInstance(folder.path());
    };
    const char* browser = "[Application]\nname=org.chromium.Chromium\n[Instance]\ninstance-id=3141\n";
    const char* again = "[Application]\nname=org.chromium.Chromium\n[Instance]\ninstance-id=2718\n";
    const char* scope = "0::/user.slice/app-flatpak-org.chromium.Chromium-77.scope\n";
    const char* otherScope = "0::/user.slice/app-flatpak-org.chromium.Chromium-78.scope\n";

    EXPECT_TRUE(instanceOf({browser, scope}));
    EXPECT_EQ(instanceOf({browser, scope}), instanceOf({browser, "0::/user.slice/session-2.scope\n"}));
    EXPECT_NE(instanceOf({browser, scope}), instanceOf({again, scope}));
    // Without an instance id, the scope tells the instances apart.
    EXPECT_EQ(instanceOf({nullptr, scope}), instanceOf({"[Application]\nname=org.chromium.Chromium\n", scope}));
    EXPECT_NE(instanceOf({nullptr, scope}), instanceOf({nullptr, otherScope}));
    EXPECT_EQ(instanceOf({nullptr, "0::/user.slice/app.slice/app-gnome-chromium-1234.scope\n"}), std::nullopt);
    // Outside any sandbox, a process speaks only for itself.
    EXPECT_TRUE(sameProcessOrSandbox(::getpid(), ::getpid()));
    EXPECT_FALSE(sameProcessOrSandbox(::getppid(), ::getpid()));
}

TEST(ProcessStartTime, namesALiveProcessAndNoneOnceItHasEnded)
{
    EXPECT_TRUE(processStartTime(processFolder(::getpid())));

    Spawned child({"true"});
    const auto folder = processFolder(child.pid());
    // Until collected it is a zombie, which has ended all the same.
    EXPECT_TRUE(waitUntil([&] { return !processStartTime(folder); }));
    EXPECT_TRUE(std::filesystem::exists(folder));
    child.wait();
    EXPECT_FALSE(processStartTime(folder));
}

TEST(ProcessWatch, followsOneProcessUntilItEndsZombieIncluded)
{
    Spawned child({"cat"});
    const auto startTime = processStartTime(processFolder(child.pid()));
    ASSERT_TRUE(startTime);
    EXPECT_FALSE(ProcessWatch::open(child.pid(), *startTime + 1)) << "another process's start time";
    const auto watch = ProcessWatch::open(child.pid(), *startTime);
    ASSERT_TRUE(watch);
    EXPECT_FALSE(watch->ended());

    child.closeInput();
    EXPECT_TRUE(waitUntil([&] { return watch->ended(); })) << "not seen ending while a zombie";
    child.wait();
    EXPECT_TRUE(watch->ended());
}

TEST(ProcessExecutable, isTheRunningProgramUnlessItWasReplaced)
{
    EXPECT_EQ(processExecutable(processFolder(::getpid())), std::filesystem::read_symlink("/proc/self/exe"));

    const TempFolder folder;
    const auto program = folder.path() / "sleeper";
    std::filesystem::copy_file("/bin/sleep", program);
    Spawned sleeper({program.string(), "30"});
    ASSERT_TRUE(waitUntil([&] { return processExecutable(processFolder(sleeper.pid())) == program; }));

    // An update puts a new file in its place.
    std::filesystem::remove(program);
    std::filesystem::copy_file("/bin/true", program);

    EXPECT_FALSE(processExecutable(processFolder(sleeper.pid())));
}

} // namespace
} // namespace brelo
