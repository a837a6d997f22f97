// The controller on the real gnome-keyring of scripts/test-env: a pairing whose keyring
// is locked at start waits for the unlock, then comes back with its spans and sends them.
#include "platform/linux/LibsecretStore.h"
#include "tests/main/client/ClientHarness.h"
#include "tests/platform/linux/TestKeyring.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brelo::test {
namespace {

TEST(SecretsWait, APairingLockedAtStartComesBackWithItsSpansOnceTheKeyringIsUnlocked)
{
    if (std::getenv("BRELO_TEST_ENV") == nullptr) {
        GTEST_SKIP() << "needs the private bus and keyring of scripts/test-env";
    }
    ClientHarness h;
    LibsecretStore keyring;
    h.secrets = &keyring;
    LocalData stored;
    stored.pending = spansFrom(1'699'990'000, 3);
    h.storePairing(firstLink, stored);
    const auto slot = Vault::current();
    ASSERT_TRUE(slot);
    ASSERT_EQ(lockDefaultCollection(), "");

    h.start();
    EXPECT_EQ(h.client().message(), "正在等待密钥环解锁…");
    EXPECT_FALSE(h.client().vaultUnavailable());
    h.showFront("org.example.editor", "Editor");
    h.ticks(12);
    EXPECT_EQ(h.http.requestCount(), 0u) << "nothing is recorded or sent while it waits";

    ASSERT_EQ(unlockDefaultCollection(), "");
    ASSERT_TRUE(runGlibUntil([&h] { return h.client().link().has_value(); })) << "the pairing comes back";
    EXPECT_EQ(h.client().link(), firstLink);
    EXPECT_EQ(h.client().local().pending, stored.pending);
    h.ticksUntilSync();
    const auto samples = h.body(*h.waiting("sync"))["samples"];
    ASSERT_GE(samples.size(), 3u);
    EXPECT_EQ(samples[0]["start"], stored.pending[0].start);
    EXPECT_EQ(samples[2]["stop"], stored.pending[2].stop);
    EXPECT_TRUE(Vault::discard(h.vault(), slot));
}

} // namespace
} // namespace brelo::test
