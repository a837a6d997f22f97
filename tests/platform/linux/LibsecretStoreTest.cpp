// Against a real gnome-keyring on the private session bus of scripts/test-env; every test
// has a bus and a keyring of its own (see storage.cmake), so locking the login collection
// touches nobody else.
#include "platform/linux/LibsecretStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>

namespace brelo {
namespace {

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

    // Locks the default collection through the Secret Service, as the screen lock would.
    static void lockDefaultCollection()
    {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        ASSERT_NE(service, nullptr);
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_NE(collection, nullptr);
        GList* objects = g_list_append(nullptr, collection);
        const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
        g_list_free(objects);
        EXPECT_EQ(locked, 1);
        EXPECT_TRUE(secret_collection_get_locked(collection) || locked == 1);
        g_object_unref(collection);
        g_object_unref(service);
        if (error != nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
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
    lockDefaultCollection();

    SecretBytes read;
    EXPECT_EQ(store.copyMatching(item, read), secretStatus::interactionNotAllowed);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(store.add({item.service, "device-other"}, value), secretStatus::interactionNotAllowed);
    EXPECT_EQ(store.remove(item), secretStatus::interactionNotAllowed);
    EXPECT_EQ(store.copyMatching({item.service, "device-missing"}, read), secretStatus::itemNotFound)
        << "a missing item stays missing";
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

} // namespace
} // namespace brelo
