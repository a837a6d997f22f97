// The encrypted local data file, on the in-memory store and files.
#include "tests/main/vault/VaultWorld.h"

#include "main/records/RecordsJson.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace brelo {
namespace {

using test::folder;
using test::forgetCurrent;
using test::legacyFile;
using test::World;
using ::testing::ElementsAre;
using ::testing::Optional;

const Link link{"token-of-this-mac", "Mia", "Mia's laptop"};

LocalData richState()
{
    LocalData local;
    local.pending = {Span(1700000000, 1700000060, "active", "com.apple.Safari", "Safari", "example.com"),
                     Span(1700000060, 1700000061, "switch"), Span(1700000061, 1700000100, "idle", "app.x", "中文")};
    local.rules.apps = {{"com.game.fun", "Fun Game"}};
    local.rules.sites = {"video.example"};
    local.rules.version = 7;
    local.web = true;
    local.additionalBrowsers = false;
    local.paused = true;
    local.issue = true;
    return local;
}

std::filesystem::path slotFile(const Uuid& id)
{
    return folder / ("queue-" + id.text() + ".bin");
}

class LocalFileTest : public ::testing::Test {
protected:
    void SetUp() override { forgetCurrent(); }
};

TEST_F(LocalFileTest, NoFileGivesTheDefaultState)
{
    World world;
    EXPECT_THAT(Vault::load(world.platform, link), test::Holds(LocalData{})) << "legacy pairing";
    test::pair(world, link);
    EXPECT_THAT(Vault::load(world.platform, link), test::Holds(LocalData{})) << "slot pairing";
}

TEST_F(LocalFileTest, SavedStateLoadsBackAndNothingOfItIsInTheClear)
{
    World world;
    const auto slot = test::pair(world, link);
    ASSERT_TRUE(Vault::save(world.platform, richState(), link));

    EXPECT_THAT(Vault::load(world.platform, link), test::Holds(richState()));
    const auto content = world.files.content(slotFile(slot.id));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->size(), encodeJson(richState())->size() + 28) << "the bare combined form";
    for (const std::string_view clear : {"Safari", "example.com", "pending", link.token.c_str()}) {
        EXPECT_EQ(test::textOf(content).find(clear), std::string::npos) << clear;
    }
}

TEST_F(LocalFileTest, OnlyTheTokenKeysTheFile)
{
    World world;
    ASSERT_TRUE(Vault::save(world.platform, richState(), link));
    const auto before = world.files.content(legacyFile);

    EXPECT_THAT(Vault::load(world.platform, Link(link.token, "Other child", "Other Mac")), test::Holds(richState()));
    const auto other = Vault::load(world.platform, Link("another-token", link.child, link.name));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), Vault::Error(Vault::Unreadable{}));
    EXPECT_EQ(world.files.content(legacyFile), before);
}

// Existing files depend on the key rule: a changed prefix would make them all unreadable.
TEST_F(LocalFileTest, TheKeyIsSha256OfTheFixedPrefixAndTheToken)
{
    OpenSslCrypto crypto;
    const auto key = Vault::key(crypto, Link("abc", "child", "name"));
    ASSERT_TRUE(key);
    std::string hex;
    for (const std::uint8_t b : key->bytes()) {
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 0x0F];
    }
    // SHA-256 of "brelo-local-v1 abc".
    EXPECT_EQ(hex, "d45a3009819983548634c9367335ab3ff3e95d78159e2ec0501c5aaa981a2175");
}

TEST_F(LocalFileTest, ADamagedFileFailsAndStaysUntouched)
{
    const struct {
        const char* name;
        std::function<Bytes(World&, const Bytes& good)> damage;
    } cases[] = {
        {"an empty file", [](World&, const Bytes&) { return Bytes{}; }},
        {"27 bytes", [](World&, const Bytes& good) { return Bytes(good.begin(), good.begin() + 27); }},
        {"one byte short", [](World&, const Bytes& good) { return Bytes(good.begin(), good.end() - 1); }},
        {"a changed first byte",
         [](World&, const Bytes& good) {
             Bytes bad = good;
             bad.front() ^= 0x80;
             return bad;
         }},
        {"a changed middle byte",
         [](World&, const Bytes& good) {
             Bytes bad = good;
             bad[bad.size() / 2] ^= 0x01;
             return bad;
         }},
        {"a changed last byte",
         [](World&, const Bytes& good) {
             Bytes bad = good;
             bad.back() ^= 0x01;
             return bad;
         }},
        {"the state in plain JSON", [](World&, const Bytes&) { return test::bytesOf(*encodeJson(richState())); }},
        {"a sealed text that is not the state",
         [](World& world, const Bytes&) {
             return *world.crypto.seal(Vault::key(world.crypto, link)->bytes(), asBytes(R"({"pending":[]})"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        ASSERT_TRUE(Vault::save(world.platform, richState(), link));
        const Bytes bad = c.damage(world, *world.files.content(legacyFile));
        world.files.put(legacyFile, bad);

        const auto loaded = Vault::load(world.platform, link);

        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), Vault::Error(Vault::Unreadable{}));
        EXPECT_EQ(world.files.content(legacyFile), bad);
    }
}

TEST_F(LocalFileTest, EverySaveSealsAnewAndEachLoads)
{
    World world;
    ASSERT_TRUE(Vault::save(world.platform, richState(), link));
    const auto first = world.files.content(legacyFile);
    ASSERT_TRUE(Vault::save(world.platform, richState(), link));
    const auto second = world.files.content(legacyFile);

    EXPECT_NE(first, second);
    for (const auto& content : {first, second}) {
        World copy;
        ASSERT_EQ(copy.files.createDirectories(folder), 0);
        copy.files.put(legacyFile, *content);
        EXPECT_THAT(Vault::load(copy.platform, link), test::Holds(richState()));
    }
}

TEST_F(LocalFileTest, TheFileFollowsTheCurrentPairing)
{
    World world;
    ASSERT_TRUE(Vault::save(world.platform, LocalData{}, link));
    EXPECT_THAT(world.files.entries(folder), ElementsAre("queue.bin")) << "a legacy pairing writes queue.bin";

    const auto first = test::pair(world, link);
    ASSERT_TRUE(Vault::save(world.platform, richState(), link));
    const auto firstContent = world.files.content(slotFile(first.id));
    ASSERT_TRUE(firstContent);

    const Link next("next-token", "Mia", "Mia's laptop");
    const auto second = test::pair(world, next);
    EXPECT_THAT(Vault::load(world.platform, next), test::Holds(LocalData{}));
    ASSERT_TRUE(Vault::save(world.platform, LocalData{}, next));

    EXPECT_EQ(world.files.content(slotFile(first.id)), firstContent);
    EXPECT_THAT(Vault::load(world.platform, next), test::Holds(LocalData{}));
    EXPECT_TRUE(world.files.exists(slotFile(second.id)));
}

// A save told what the file holds writes only what differs from it: other data, another
// key or another pairing's file; what a load read counts as written.
TEST_F(LocalFileTest, ASaveOfWhatTheFileHoldsWritesNothing)
{
    World world;
    test::pair(world, link);
    std::optional<Vault::Written> written;
    // How many files the save wrote.
    const auto writesOf = [&](const LocalData& local, const Link& under, std::optional<Vault::Written>& told) {
        const int before = world.files.writes();
        EXPECT_TRUE(Vault::save(world.platform, local, under, told));
        return world.files.writes() - before;
    };
    EXPECT_EQ(writesOf(richState(), link, written), 1);

    EXPECT_EQ(writesOf(richState(), link, written), 0) << "the same again";
    std::optional<Vault::Written> read;
    ASSERT_THAT(Vault::load(world.platform, link, read), test::Holds(richState()));
    EXPECT_EQ(writesOf(richState(), link, read), 0) << "the same as was read";

    LocalData other = richState();
    other.paused = false;
    EXPECT_EQ(writesOf(other, link, written), 1) << "other data";
    const Link otherToken{"another-token", "Mia", "Mia's laptop"};
    EXPECT_EQ(writesOf(other, otherToken, written), 1) << "another key";
    test::pair(world, otherToken);
    EXPECT_EQ(writesOf(other, otherToken, written), 1) << "another pairing's file";
    EXPECT_THAT(Vault::load(world.platform, otherToken), test::Holds(other));
}

TEST_F(LocalFileTest, SaveBringsADeletedFolderBackPrivate)
{
    World world;
    test::pair(world, link);
    world.files.removeTree(folder);

    ASSERT_TRUE(Vault::save(world.platform, richState(), link));

    EXPECT_THAT(world.files.mode(folder), Optional(0700u));
    EXPECT_THAT(Vault::load(world.platform, link), test::Holds(richState()));
}

TEST_F(LocalFileTest, AFailedSaveLeavesTheOldFileLoadableAndNoTemporaryFile)
{
    using Step = fake::MemoryFiles::Step;
    const struct {
        Step step;
        int error;
    } cases[] = {
        {Step::createDirectories, EACCES},
        {Step::create, ENOSPC},
        {Step::write, ENOSPC},
        {Step::fsync, EIO},
        {Step::rename, EXDEV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        World world;
        ASSERT_TRUE(Vault::save(world.platform, LocalData{}, link));
        const auto before = world.files.content(legacyFile);
        world.files.fail(c.step, c.error);

        const auto saved = Vault::save(world.platform, richState(), link);

        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), Vault::Error(Vault::FileFailure{c.error}));
        EXPECT_EQ(world.files.content(legacyFile), before);
        EXPECT_THAT(world.files.entries(folder), ElementsAre("queue.bin"));
        EXPECT_THAT(Vault::load(world.platform, link), test::Holds(LocalData{}));
    }
}

TEST_F(LocalFileTest, AStateWithoutAJsonFormIsNotWritten)
{
    World world;
    LocalData bad;
    bad.pending = {Span(1, 2, "active", "app", "\xff\xfe")};

    const auto saved = Vault::save(world.platform, bad, link);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), Vault::Error(Vault::Unencodable{}));
    EXPECT_FALSE(world.files.exists(folder));
}

TEST_F(LocalFileTest, AnUnreadableFileFailsWithItsErrno)
{
    World world;
    ASSERT_TRUE(Vault::save(world.platform, LocalData{}, link));
    world.files.fail(fake::MemoryFiles::Step::read, EIO);

    const auto loaded = Vault::load(world.platform, link);

    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), Vault::Error(Vault::FileFailure{EIO}));
}

} // namespace
} // namespace brelo
