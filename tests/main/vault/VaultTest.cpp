// Pairing slots and the pairing record, on the in-memory store and files.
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
using test::marker;
using test::World;
using ::testing::ElementsAre;
using ::testing::Optional;

const Link link{"tok-en/one+", "Mia", "Mia's laptop"};
const Link legacyLink{"legacy-token", "Mia", "old laptop"};

std::string record(World& world)
{
    return test::textOf(world.files.content(marker));
}

void putRecord(World& world, std::string_view text)
{
    world.files.put(marker, asBytes(text));
}

// Rewrites the pairing record's JSON.
void editRecord(World& world, const std::function<void(Json&)>& edit)
{
    auto json = parseJson(record(world));
    ASSERT_TRUE(json);
    edit(*json);
    putRecord(world, json->dump());
}

// Puts this box, Base64-encoded, into the record's "sealed".
void reseal(World& world, const Bytes& box)
{
    const auto text = world.crypto.base64(box);
    ASSERT_TRUE(text);
    editRecord(world, [&](Json& json) { json["sealed"] = *text; });
}

Bytes sealedOf(World& world)
{
    const auto json = parseJson(record(world));
    const auto box = json ? world.crypto.fromBase64(json->value("sealed", "")) : std::nullopt;
    EXPECT_TRUE(box);
    return box.value_or(Bytes{});
}

void plantLegacyPairing(World& world, std::string_view item = *encodeJson(legacyLink))
{
    ASSERT_EQ(world.files.createDirectories(folder), 0);
    world.files.put(legacyFile, asBytes("legacy data"));
    world.store.put(world.legacyItem(), asBytes(item));
}

class VaultTest : public ::testing::Test {
protected:
    void SetUp() override { forgetCurrent(); }
};

TEST_F(VaultTest, QueryAddressesTheSlotOrTheLegacyItem)
{
    World world;
    const auto id = Uuid::parse("0d7e2f3c-5a41-4b8e-9c2d-6f1a3b5c7d9e");
    ASSERT_TRUE(id);
    EXPECT_EQ(Vault::query(world.platform, std::nullopt), (SecretQuery{"app.brelo.test", "paired-mac"}));
    EXPECT_EQ(Vault::query(world.platform, id),
              (SecretQuery{"app.brelo.test", "device-0D7E2F3C-5A41-4B8E-9C2D-6F1A3B5C7D9E"}));
}

struct GetCase {
    const char* name;
    // Builds the storage state; the slot of a slot pairing it made, if any.
    std::function<std::optional<Uuid>(World&)> arrange;
    std::optional<Link> link;
    std::optional<Vault::Error> error;
    bool readsKeychain;
};

std::optional<Uuid> paired(World& world)
{
    return test::pair(world, link).id;
}

// Each damaged-record case starts from a good slot pairing.
GetCase damaged(const char* name, std::function<void(World&, const Vault::Slot&)> damage, bool readsKeychain = true)
{
    return {name,
            [damage](World& world) {
                const auto slot = test::pair(world, link);
                damage(world, slot);
                return std::optional<Uuid>(slot.id);
            },
            std::nullopt, Vault::Unreadable{}, readsKeychain};
}

const GetCase getCases[] = {
    {"nothing stored is unpaired, without asking the keychain even when paired-mac exists",
     [](World& world) {
         world.store.put(world.legacyItem(), asBytes(*encodeJson(legacyLink)));
         return std::optional<Uuid>();
     },
     std::nullopt, std::nullopt, false},
    {"a null record is unpaired despite a legacy pairing",
     [](World& world) {
         plantLegacyPairing(world);
         putRecord(world, "null");
         return std::optional<Uuid>();
     },
     std::nullopt, std::nullopt, false},
    {"a legacy pairing comes from paired-mac",
     [](World& world) {
         plantLegacyPairing(world);
         return std::optional<Uuid>();
     },
     legacyLink, std::nullopt, true},
    {"a legacy data file without its item fails with the keychain's status",
     [](World& world) {
         plantLegacyPairing(world);
         world.store.remove(world.legacyItem());
         return std::optional<Uuid>();
     },
     std::nullopt, Vault::StorageFailure{-25300}, true},
    {"a legacy item that is not a link is unreadable",
     [](World& world) {
         plantLegacyPairing(world, R"({"token":"t","child":"c"})");
         return std::optional<Uuid>();
     },
     std::nullopt, Vault::Unreadable{}, true},
    {"a slot pairing opens with the slot's key", paired, link, std::nullopt, true},
    {"a record in any valid JSON form opens",
     [](World& world) {
         const auto slot = test::pair(world, link);
         const auto json = parseJson(record(world));
         std::string sealed = json->value("sealed", "");
         for (std::size_t at = sealed.find('/'); at != std::string::npos; at = sealed.find('/', at + 2)) {
             sealed.replace(at, 1, "\\/");
         }
         putRecord(world, "{ \"sealed\" : \"" + sealed + "\",\n \"id\" : \"" + slot.id.text() + "\" }");
         return std::optional<Uuid>(slot.id);
     },
     link, std::nullopt, true},
    {"a record whose slot item was deleted fails with -25300",
     [](World& world) {
         const auto id = paired(world);
         world.store.remove(world.slotItem(*id));
         return id;
     },
     std::nullopt, Vault::StorageFailure{-25300}, true},
    {"a locked keychain fails with its status",
     [](World& world) {
         const auto id = paired(world);
         world.store.fail(fake::MemorySecretStore::Call::copyMatching, -25308);
         return id;
     },
     std::nullopt, Vault::StorageFailure{-25308}, true},
    {"a keychain whose interaction setting cannot be read fails with that status",
     [](World& world) {
         const auto id = paired(world);
         world.store.fail(fake::MemorySecretStore::Call::userInteractionAllowed, -25291);
         return id;
     },
     std::nullopt, Vault::StorageFailure{-25291}, false},
    damaged(
        "null followed by a line break is no null record",
        [](World& world, const Vault::Slot&) { putRecord(world, "null\n"); }, false),
    damaged(
        "an empty record", [](World& world, const Vault::Slot&) { putRecord(world, ""); }, false),
    damaged(
        "a truncated record",
        [](World& world, const Vault::Slot&) {
            const std::string text = record(world);
            putRecord(world, text.substr(0, text.size() - 3));
        },
        false),
    damaged(
        "a record without sealed",
        [](World& world, const Vault::Slot&) { editRecord(world, [](Json& json) { json.erase("sealed"); }); }, false),
    damaged(
        "an id that is not a UUID",
        [](World& world, const Vault::Slot&) { editRecord(world, [](Json& json) { json["id"] = "device-1"; }); },
        false),
    damaged("sealed that is not Base64",
            [](World& world, const Vault::Slot&) { editRecord(world, [](Json& json) { json["sealed"] = "a*b="; }); }),
    damaged("sealed of 27 bytes", [](World& world, const Vault::Slot&) { reseal(world, Bytes(27, 7)); }),
    damaged("sealed with its last byte changed",
            [](World& world, const Vault::Slot&) {
                Bytes box = sealedOf(world);
                box.back() ^= 0x01;
                reseal(world, box);
            }),
    damaged("sealed under another key",
            [](World& world, const Vault::Slot&) {
                const auto other = world.crypto.randomKey();
                reseal(world, *world.crypto.seal(other->bytes(), asBytes(*encodeJson(link))));
            }),
    damaged("a slot item that holds a key of the wrong size",
            [](World& world, const Vault::Slot& slot) {
                world.store.remove(world.slotItem(slot.id));
                world.store.put(world.slotItem(slot.id), slot.secret.bytes().first(16));
            }),
    damaged("a sealed text that is not a link",
            [](World& world, const Vault::Slot& slot) {
                reseal(world, *world.crypto.seal(slot.secret.bytes(), asBytes(R"({"token":"t"})")));
            }),
};

class GetTest : public ::testing::TestWithParam<GetCase> {
protected:
    void SetUp() override { forgetCurrent(); }
};

TEST_P(GetTest, ReadsThePairingOfEveryStorageState)
{
    const GetCase& c = GetParam();
    World world;
    const auto slot = c.arrange(world);
    forgetCurrent();
    const auto before = world.files.content(marker);
    const std::size_t callsBefore = world.store.itemCalls();

    const auto got = Vault::get(world.platform);

    if (c.error) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), *c.error);
    } else {
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.link);
    }
    const bool slotPairing = got && *got && world.files.exists(marker);
    EXPECT_EQ(Vault::current(), slotPairing ? slot : std::nullopt);
    EXPECT_EQ(world.files.content(marker), before) << "the record is never changed by reading it";
    EXPECT_EQ(world.store.itemCalls() > callsBefore, c.readsKeychain);
}

INSTANTIATE_TEST_SUITE_P(Vault, GetTest, ::testing::ValuesIn(getCases), caseName<GetCase>);

TEST_F(VaultTest, APreparedSlotIsInertUntilActivated)
{
    World world;
    const auto slot = Vault::prepare(world.platform);
    ASSERT_TRUE(slot);

    EXPECT_THAT(world.store.value(world.slotItem(slot->id)), Optional(test::bytesOf(asText(slot->secret.bytes()))));
    EXPECT_THAT(world.files.mode(folder), Optional(0700u));
    EXPECT_FALSE(world.files.exists(marker));
    EXPECT_EQ(Vault::current(), std::nullopt);
    EXPECT_THAT(Vault::get(world.platform), test::Holds(std::optional<Link>()));
}

TEST_F(VaultTest, EveryKeychainCallRunsWithInteractionOffAndTheSettingComesBack)
{
    for (const bool setting : {true, false}) {
        SCOPED_TRACE(setting ? "interaction allowed before" : "interaction not allowed before");
        World world;
        ASSERT_EQ(world.store.setUserInteractionAllowed(setting), 0);
        const auto slot = test::pair(world, link);
        forgetCurrent();
        EXPECT_TRUE(Vault::get(world.platform));
        EXPECT_TRUE(Vault::discard(world.platform, slot.id));

        std::size_t itemCalls = 0;
        for (const auto& made : world.store.calls()) {
            if (made.call != fake::MemorySecretStore::Call::userInteractionAllowed &&
                made.call != fake::MemorySecretStore::Call::setUserInteractionAllowed) {
                EXPECT_FALSE(made.interactionAllowed);
                ++itemCalls;
            }
        }
        EXPECT_EQ(itemCalls, 4u) << "add, read-back, read, delete";
        EXPECT_EQ(world.store.interactionAllowed(), setting);
    }
}

struct PrepareCase {
    const char* name;
    std::function<void(World&)> arrange;
    Vault::Error error;
    bool dataHome = true;
};

using Call = fake::MemorySecretStore::Call;
using Step = fake::MemoryFiles::Step;

const PrepareCase prepareCases[] = {
    {"no data home", [](World&) {}, Vault::FileFailure{ENOENT}, false},
    {"the folder cannot be created", [](World& world) { world.files.fail(Step::createDirectories, ENOSPC); },
     Vault::FileFailure{ENOSPC}},
    {"the interaction setting cannot be read",
     [](World& world) { world.store.fail(Call::userInteractionAllowed, -25291); }, Vault::StorageFailure{-25291}},
    {"interaction cannot be switched off",
     [](World& world) { world.store.fail(Call::setUserInteractionAllowed, -25293); }, Vault::StorageFailure{-25293}},
    {"the keychain refuses the item", [](World& world) { world.store.fail(Call::add, -25308); },
     Vault::StorageFailure{-25308}},
    {"the item cannot be read back", [](World& world) { world.store.fail(Call::copyMatching, -25308); },
     Vault::StorageFailure{-25308}},
    {"the item reads back other bytes", [](World& world) { world.store.readBack(Bytes(32, 0x5A)); },
     Vault::StorageFailure{-26275}},
};

class PrepareTest : public ::testing::TestWithParam<PrepareCase> {
protected:
    void SetUp() override { forgetCurrent(); }
};

TEST_P(PrepareTest, FailsWithoutLeavingAnItemBehind)
{
    const PrepareCase& c = GetParam();
    World world(c.dataHome ? std::optional(test::dataHome) : std::nullopt);
    c.arrange(world);

    const auto slot = Vault::prepare(world.platform);

    ASSERT_FALSE(slot);
    EXPECT_EQ(slot.error(), c.error);
    EXPECT_EQ(world.store.size(), 0u);
    EXPECT_EQ(Vault::current(), std::nullopt);
    EXPECT_FALSE(world.files.exists(marker));
}

INSTANTIATE_TEST_SUITE_P(Vault, PrepareTest, ::testing::ValuesIn(prepareCases), caseName<PrepareCase>);

TEST_F(VaultTest, DiscardIsTrueWhenTheItemIsGone)
{
    const struct {
        const char* name;
        std::function<void(World&, const Uuid&)> arrange;
        bool result;
        bool itemLeft;
    } cases[] = {
        {"an existing item", [](World&, const Uuid&) {}, true, false},
        {"an item that does not exist", [](World& world, const Uuid& id) { world.store.remove(world.slotItem(id)); },
         true, false},
        // Whatever its number, a failure of the guard is no deletion.
        {"the interaction setting cannot be read",
         [](World& world, const Uuid&) { world.store.fail(Call::userInteractionAllowed, -25300); }, false, true},
        {"the keychain refuses", [](World& world, const Uuid&) { world.store.fail(Call::remove, -25308); }, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        const auto slot = Vault::prepare(world.platform);
        ASSERT_TRUE(slot);
        c.arrange(world, slot->id);
        EXPECT_EQ(Vault::discard(world.platform, slot->id), c.result);
        EXPECT_EQ(world.store.contains(world.slotItem(slot->id)), c.itemLeft);
    }
}

TEST_F(VaultTest, ActivateWritesACompactRecordAndMakesTheSlotCurrent)
{
    World world;
    const auto slot = Vault::prepare(world.platform);
    ASSERT_TRUE(slot);
    const std::size_t callsBefore = world.store.itemCalls();

    ASSERT_TRUE(Vault::activate(world.platform, link, *slot));

    EXPECT_EQ(world.store.itemCalls(), callsBefore) << "activate touches no keychain item";
    EXPECT_EQ(Vault::current(), slot->id);
    EXPECT_THAT(Vault::file(world.platform), test::Holds(folder / ("queue-" + slot->id.text() + ".bin")));
    const std::string text = record(world);
    const auto json = parseJson(text);
    ASSERT_TRUE(json && json->is_object());
    EXPECT_EQ(text, json->dump()) << "compact";
    EXPECT_EQ(json->size(), 2u);
    EXPECT_EQ(json->value("id", ""), slot->id.text());
    EXPECT_EQ(sealedOf(world).size(), encodeJson(link)->size() + 28);
    EXPECT_EQ(text.find(link.token), std::string::npos);
    EXPECT_EQ(text.find(link.child), std::string::npos);

    forgetCurrent();
    EXPECT_THAT(Vault::get(world.platform), test::Holds(std::optional<Link>(link)));
    EXPECT_EQ(Vault::current(), slot->id);
}

TEST_F(VaultTest, ANewPairingReplacesTheOldOneAndLeavesItsItemAndFileAlone)
{
    World world;
    const auto first = test::pair(world, legacyLink);
    ASSERT_TRUE(Vault::save(world.platform, LocalData{}, legacyLink));
    const auto firstFile = folder / ("queue-" + first.id.text() + ".bin");
    const auto firstData = world.files.content(firstFile);
    ASSERT_TRUE(firstData);

    const auto second = test::pair(world, link);

    EXPECT_EQ(Vault::current(), second.id);
    EXPECT_TRUE(world.store.contains(world.slotItem(first.id)));
    EXPECT_EQ(world.files.content(firstFile), firstData);
    forgetCurrent();
    EXPECT_THAT(Vault::get(world.platform), test::Holds(std::optional<Link>(link)));
}

TEST_F(VaultTest, AFailedActivateChangesNothing)
{
    World world;
    const auto first = test::pair(world, legacyLink);
    const std::string before = record(world);
    const auto second = Vault::prepare(world.platform);
    ASSERT_TRUE(second);
    world.files.fail(Step::rename, EIO);

    const auto activated = Vault::activate(world.platform, link, *second);

    ASSERT_FALSE(activated);
    EXPECT_EQ(activated.error(), Vault::Error(Vault::FileFailure{EIO}));
    EXPECT_EQ(Vault::current(), first.id);
    EXPECT_EQ(record(world), before);
    EXPECT_THAT(world.files.entries(folder), ElementsAre("pairing-v2.json"));
}

TEST_F(VaultTest, ClearEndsALegacyPairing)
{
    World world;
    plantLegacyPairing(world);
    ASSERT_THAT(Vault::get(world.platform), test::Holds(std::optional<Link>(legacyLink)));

    EXPECT_TRUE(Vault::clear(world.platform));

    EXPECT_EQ(record(world), "null");
    EXPECT_FALSE(world.files.exists(legacyFile));
    EXPECT_FALSE(world.store.contains(world.legacyItem()));
    EXPECT_THAT(Vault::get(world.platform), test::Holds(std::optional<Link>()));
}

TEST_F(VaultTest, ClearEndsASlotPairingAndLeavesTheLegacyOneAlone)
{
    World world;
    plantLegacyPairing(world);
    const auto slot = test::pair(world, link);
    ASSERT_TRUE(Vault::save(world.platform, LocalData{}, link));

    EXPECT_TRUE(Vault::clear(world.platform));

    EXPECT_EQ(Vault::current(), std::nullopt);
    EXPECT_EQ(record(world), "null");
    EXPECT_THAT(world.files.entries(folder), ElementsAre("pairing-v2.json", "queue.bin"));
    EXPECT_FALSE(world.store.contains(world.slotItem(slot.id)));
    EXPECT_TRUE(world.store.contains(world.legacyItem()));
    EXPECT_THAT(Vault::get(world.platform), test::Holds(std::optional<Link>()));
}

TEST_F(VaultTest, ClearThatCannotWriteTheRecordStillDeletesTheKeyAndTheData)
{
    World world;
    const auto slot = test::pair(world, link);
    ASSERT_TRUE(Vault::save(world.platform, LocalData{}, link));
    world.files.fail(fake::MemoryFiles::Step::rename, ENOSPC);

    const Vault::Cleared cleared = Vault::clear(world.platform);

    EXPECT_FALSE(cleared.record);
    EXPECT_TRUE(cleared.secret);
    EXPECT_EQ(Vault::current(), std::nullopt);
    EXPECT_FALSE(world.store.contains(world.slotItem(slot.id)));
    EXPECT_THAT(world.files.entries(folder), ElementsAre("pairing-v2.json")) << "the old record, without its data";
    const auto again = Vault::get(world.platform);
    ASSERT_FALSE(again) << "the pairing never opens again";
    EXPECT_EQ(again.error(), Vault::Error(Vault::StorageFailure{secretStatus::itemNotFound}));
}

TEST_F(VaultTest, ClearIsFalseWhenTheItemStaysButUnpairsAllTheSame)
{
    World world;
    const auto slot = test::pair(world, link);
    ASSERT_TRUE(Vault::save(world.platform, LocalData{}, link));
    world.store.fail(Call::remove, -25308);

    const Vault::Cleared cleared = Vault::clear(world.platform);
    EXPECT_TRUE(cleared.record);
    EXPECT_FALSE(cleared.secret);

    EXPECT_EQ(Vault::current(), std::nullopt);
    EXPECT_EQ(record(world), "null");
    EXPECT_THAT(world.files.entries(folder), ElementsAre("pairing-v2.json"));
    EXPECT_TRUE(world.store.contains(world.slotItem(slot.id)));
}

} // namespace
} // namespace brelo
