// Against a real gnome-keyring on the private session bus of scripts/test-env; every test
// has a bus and a keyring of its own (see storage.cmake), so locking the login collection
// touches nobody else.
#include "platform/linux/LibsecretStore.h"
#include "tests/platform/linux/TestKeyring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace brelo {
namespace {

using test::lockDefaultCollection;
using test::unlockDefaultCollection;

const SecretQuery item{"app.brelo.test", "device-0D7E2F3C-5A41-4B8E-9C2D-6F1A3B5C7D9E"};
const Bytes value = {0x00, 0xFF, 0x10, 0x00, 0x7F, 0x80, 0x01, 0x00};

class LibsecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("BRELO_TEST_ENV") == nullptr) {
            GTEST_SKIP() << "needs the private bus and keyring of scripts/test-env";
        }
    }

    LibsecretStore store;
};

TEST_F(LibsecretStoreTest, StoresReadsAndDeletesAnItem)
{
    ASSERT_EQ(store.add(item, value), secretStatus::success);
    SecretBytes read;
    ASSERT_EQ(store.copyMatching(item, read), secretStatus::success);
    EXPECT_EQ(read, SecretBytes(value));

    EXPECT_EQ(store.add(item, asBytes("other")), secretStatus::duplicateItem);
    EXPECT_EQ(store.remove(item), secretStatus::success);
    EXPECT_EQ(store.copyMatching(item, read), secretStatus::itemNotFound);
    EXPECT_EQ(store.remove(item), secretStatus::itemNotFound);
}

TEST_F(LibsecretStoreTest, MatchesByExactlyServiceAndAccount)
{
    ASSERT_EQ(store.add(item, value), secretStatus::success);
    const SecretQuery others[] = {
        {item.service, "paired-mac"},
        {"app.brelo.other", item.account},
        {item.service, item.account.substr(0, 10)},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.service + " " + other.account);
        SecretBytes read;
        EXPECT_EQ(store.copyMatching(other, read), secretStatus::itemNotFound);
        EXPECT_EQ(store.remove(other), secretStatus::itemNotFound);
    }
    ASSERT_EQ(store.add({item.service, "paired-mac"}, asBytes("{}")), secretStatus::success);
    SecretBytes read;
    ASSERT_EQ(store.copyMatching(item, read), secretStatus::success);
    EXPECT_EQ(read, SecretBytes(value));
}

TEST_F(LibsecretStoreTest, ALockedCollectionAnswersWithAStatusAndAsksNobody)
{
    ASSERT_EQ(store.add(item, value), secretStatus::success);
    ASSERT_EQ(lockDefaultCollection(), "");

    SecretBytes read;
    EXPECT_EQ(store.copyMatching(item, read), secretStatus::interactionNotAllowed);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(store.add({item.service, "device-other"}, value), secretStatus::interactionNotAllowed);
    EXPECT_EQ(store.remove(item), secretStatus::interactionNotAllowed);
    EXPECT_EQ(store.copyMatching({item.service, "device-missing"}, read), secretStatus::itemNotFound)
        << "a missing item stays missing";
}

TEST_F(LibsecretStoreTest, TellsWhenALockedCollectionIsUnlocked)
{
    ASSERT_EQ(store.add(item, value), secretStatus::success);
    ASSERT_EQ(lockDefaultCollection(), "");
    int calls = 0;
    const ObserverToken token = store.observeUnlock([&calls] { ++calls; });
    ASSERT_TRUE(test::runGlibUntil([&calls] { return calls > 0; })) << "the service is there from the start";
    calls = 0;
    SecretBytes read;
    ASSERT_EQ(store.copyMatching(item, read), secretStatus::interactionNotAllowed);

    ASSERT_EQ(unlockDefaultCollection(), "");
    EXPECT_TRUE(test::runGlibUntil([&calls] { return calls > 0; })) << "the unlock is told";
    EXPECT_EQ(store.copyMatching(item, read), secretStatus::success);
    EXPECT_EQ(read, SecretBytes(value));
    EXPECT_EQ(store.remove(item), secretStatus::success);
}

TEST_F(LibsecretStoreTest, NoServiceOnTheBusIsNotAvailable)
{
    // A fresh process, since the session bus connection is made once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brelo-bus", 1);
            LibsecretStore offline;
            SecretBytes read;
            const bool ok = offline.copyMatching(item, read) == secretStatus::notAvailable &&
                            offline.add(item, value) == secretStatus::notAvailable &&
                            offline.remove(item) == secretStatus::notAvailable;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A session whose Secret Service comes after Brelo: on a bus of its own, the service
// starts while the store watches, and the store reaches it afterwards.
TEST_F(LibsecretStoreTest, TellsWhenTheServiceComesUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char folder[] = "/tmp/brelo-keyring.XXXXXX";
            if (::mkdtemp(folder) == nullptr) {
                std::_Exit(2);
            }
            // A bus that starts no service on demand: the service is there only once started.
            const std::string config = std::string(folder) + "/bus.conf";
            std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=" << folder
                                  << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                     "<allow own=\"*\"/></policy></busconfig>";
            const std::string bus = "dbus-daemon --config-file=" + config +
                                    " --fork --nopidfile --print-address=1 --print-pid=1 2>/dev/null";
            FILE* daemon = ::popen(bus.c_str(), "r");
            char address[512] = {};
            long busPid = 0;
            if (daemon == nullptr || std::fgets(address, sizeof address, daemon) == nullptr ||
                std::fscanf(daemon, "%ld", &busPid) != 1) {
                std::_Exit(2);
            }
            ::pclose(daemon);
            address[std::strcspn(address, "\n")] = '\0';
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
            ::setenv("XDG_RUNTIME_DIR", folder, 1);

            LibsecretStore later;
            int calls = 0;
            const ObserverToken token = later.observeUnlock([&calls] { ++calls; });
            SecretBytes read;
            const bool absent = later.copyMatching(item, read) == secretStatus::notAvailable;
            const std::string start =
                "printf %s brelo-test | env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME=" + std::string(folder) +
                " gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null";
            FILE* keyring = ::popen(start.c_str(), "r");
            const bool told = test::runGlibUntil([&calls] { return calls > 0; }, std::chrono::seconds(30));
            const bool reached = later.copyMatching(item, read) == secretStatus::itemNotFound;
            ::kill(static_cast<pid_t>(busPid), SIGTERM);
            if (keyring != nullptr) {
                ::pclose(keyring);
            }
            std::filesystem::remove_all(folder);
            std::_Exit(absent ? (told ? (reached ? 0 : 5) : 4) : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace brelo
