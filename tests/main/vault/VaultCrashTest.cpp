// The local data file on real files, with a writer that is killed at random moments.
#include "main/vault/Vault.h"
#include "platform/fake/MemorySecretStore.h"
#include "platform/linux/OpenSslCrypto.h"
#include "platform/linux/PosixFiles.h"
#include "tests/main/records/Support.h"
#include "tests/main/vault/VaultWorld.h"
#include "tests/platform/linux/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

namespace brelo {
namespace {

constexpr std::int64_t stateCount = 8;

// Distinct states of some ten kilobytes each.
LocalData state(std::int64_t number)
{
    LocalData local;
    local.rules.version = number;
    for (std::int64_t i = 0; i < 100 + number * 10; ++i) {
        local.pending.emplace_back(1700000000 + i, 1700000001 + i, "active", "com.apple.Safari", "Safari",
                                   "example.com");
    }
    return local;
}

TEST(VaultCrash, AWriterKilledAtAnyMomentLeavesOneOfTheSavedStates)
{
    test::forgetCurrent();
    const test::TempFolder temp;
    fake::MemorySecretStore store;
    PosixFiles files(temp.path());
    OpenSslCrypto crypto;
    const Vault::Platform platform{store, files, crypto, "app.brelo.test"};
    const Link link("token", "Mia", "Mia's laptop");
    ASSERT_TRUE(Vault::save(platform, state(1), link));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Vault::save(platform, state(0), link));
    const auto oneSave = std::chrono::steady_clock::now() - start;

    // Kills spread over the first few saves of each writer, however fast this build is.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::chrono::nanoseconds::rep> delay(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(oneSave * 4).count());
    std::set<std::int64_t> seen;
    for (int round = 0; round < 40; ++round) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // Bounded, should the killer itself die.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (std::int64_t i = 1; std::chrono::steady_clock::now() < deadline; ++i) {
                (void)Vault::save(platform, state(i % stateCount), link);
            }
            ::_exit(0);
        }
        // A random moment, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::nanoseconds(delay(random)));
        ASSERT_EQ(::kill(writer, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);

        const auto loaded = Vault::load(platform, link);
        ASSERT_TRUE(loaded) << "round " << round;
        const std::int64_t number = loaded->rules.version;
        ASSERT_TRUE(number >= 0 && number < stateCount) << "round " << round;
        ASSERT_EQ(*loaded, state(number)) << "round " << round;
        seen.insert(number);
    }
    EXPECT_GT(seen.size(), 1u) << "the writer never finished a save";
}

} // namespace
} // namespace brelo
