// The store on either database: its schema's version, and one PostgreSQL database shared
// by several service processes.
#include "tools/family-service/Database.h"
#include "tests/tools/ServiceHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brelo::test {
namespace {

using service::Database;
using service::Transaction;
using testing::HasSubstr;

Database openDatabase(const std::filesystem::path& state)
{
    const auto address = testDatabase(state);
    return address ? Database::postgresql(*address) : Database::sqlite(state / "service.sqlite");
}

TEST_F(ServiceTest, ADatabaseOfANewerVersionIsRefusedAndLeftAsItIs)
{
    ASSERT_EQ(command({"devices"}).exitCode, 0);
    {
        Database database = openDatabase(state());
        Transaction transaction(database);
        database.connection().setSchemaVersion(99);
        transaction.commit();
    }
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"devices"}, {"code"}}) {
        const auto result = command(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.errors, HasSubstr("newer family-service"));
    }
    Database database = openDatabase(state());
    Transaction transaction(database);
    EXPECT_EQ(database.connection().schemaVersion(), 99);
}

TEST_F(ServiceTest, AStoreOfTheFirstVersionIsBroughtUpToDateKeepingItsDevices)
{
    start();
    ASSERT_FALSE(pairDevice().empty());
    ASSERT_EQ(stop(), 0);
    {
        // What the first version had: no parent accounts yet.
        Database database = openDatabase(state());
        Transaction transaction(database);
        database.execute("DROP TABLE sessions");
        database.execute("ALTER TABLE parents DROP COLUMN time_zone");
        database.execute("ALTER TABLE parents DROP COLUMN password");
        database.connection().setSchemaVersion(1);
        transaction.commit();
    }
    EXPECT_EQ(command({"parent", "--name", "family"}, serviceTime, "a long password\n").exitCode, 0);
    EXPECT_EQ(command({"devices"}).jsonLines().size(), 1u);
    Database database = openDatabase(state());
    Transaction transaction(database);
    EXPECT_EQ(database.connection().schemaVersion(), 2);
}

TEST(SharedDatabase, TwoServicesOnOneDatabaseServeOneFamily)
{
    const TemporaryFolder folder;
    const auto first = folder.path() / "first";
    const auto second = folder.path() / "second";
    if (!testDatabase(first)) {
        GTEST_SKIP() << "two state folders share a database only on PostgreSQL";
    }
    ServiceProcess one(first, folder.path() / "first.log", serviceTime);
    ServiceProcess two(second, folder.path() / "second.log", serviceTime);

    const auto code = runService({"code", "--state", first.string()}, serviceTime);
    ASSERT_EQ(code.exitCode, 0);
    const auto link = two.post("connect", Json{{"code", code.out.substr(0, 6)}, {"consent", true}}.dump());
    ASSERT_EQ(link.status, 200);
    const std::string token = link.json()["token"];
    // The code is used up for both.
    EXPECT_EQ(one.post("connect", Json{{"code", code.out.substr(0, 6)}, {"consent", true}}.dump()).status, 403);

    ASSERT_EQ(runService({"rules", "--state", second.string(), "--site", "video.example"}, serviceTime).exitCode, 0);
    const auto samples = Json::array({Json{{"start", serviceTime - 60},
                                           {"stop", serviceTime - 30},
                                           {"state", "active"},
                                           {"app", "org.example.App"},
                                           {"name", "App"},
                                           {"site", nullptr}}});
    const auto reply = one.post("sync", syncBody(samples).dump(), token);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["rules"]["sites"], Json::array({"video.example"}));
    // The same span through the other service is stored once.
    EXPECT_EQ(two.post("sync", syncBody(samples).dump(), token).status, 200);
    EXPECT_EQ(runService({"received", "--state", second.string()}, serviceTime).jsonLines().size(), 1u);
}

} // namespace
} // namespace brelo::test
