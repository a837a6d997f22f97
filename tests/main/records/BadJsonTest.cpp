#include "main/records/RecordsJson.h"
#include "tests/main/records/Support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace brelo {
namespace {

std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// A LocalData whose unknown key holds arrays nested to the given depth, under the root.
std::string localWithNesting(std::size_t depth)
{
    return R"({"pending":[],"rules":{"apps":{},"sites":[],"version":0},"web":false,"paused":false,"issue":false,)"
           R"("deep":)" +
           nested(depth) + "}";
}

TEST(DeepJson, isReadUpToTheLimitAndRefusedBeyond)
{
    EXPECT_TRUE(parseJson(nested(jsonDepthLimit)));
    EXPECT_FALSE(parseJson(nested(jsonDepthLimit + 1)));
    EXPECT_TRUE(parseJson(localWithNesting(jsonDepthLimit - 1)));
    EXPECT_TRUE(decodeJson<LocalData>(localWithNesting(jsonDepthLimit - 1))) << "the text path";
    EXPECT_FALSE(parseJson(localWithNesting(jsonDepthLimit)));
    EXPECT_FALSE(decodeJson<LocalData>(localWithNesting(jsonDepthLimit))) << "the text path";
}

TEST(DeepJson, ofAHundredThousandLevelsFailsWithoutExhaustingTheStack)
{
    const std::size_t depth = 100000;
    for (const std::string& text : {std::string(depth, '['), nested(depth), std::string(depth, '{'),
                                    localWithNesting(depth), std::string(depth, '[') + "{\"a\":" + nested(depth)}) {
        EXPECT_FALSE(parseJson(text));
        EXPECT_FALSE(decodeJson<LocalData>(text));
        EXPECT_FALSE(decodeJson<Span>(text));
        EXPECT_FALSE(decodeJson<Link>(text));
    }
}

TEST(GarbageJson, ofRandomBytesDecodesToNothing)
{
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, 300);
    for (int round = 0; round < 2000; ++round) {
        std::string text(length(random), '\0');
        for (char& c : text) {
            c = static_cast<char>(byte(random));
        }
        EXPECT_FALSE(decodeJson<LocalData>(text));
        EXPECT_FALSE(decodeJson<Rules>(text));
        EXPECT_FALSE(decodeJson<Span>(text));
        EXPECT_FALSE(decodeJson<Link>(text));
    }
}

void collectPointers(const Json& value, const Json::json_pointer& at, std::vector<Json::json_pointer>& out)
{
    out.push_back(at);
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            collectPointers(member, at / key, out);
        }
    } else if (value.is_array()) {
        for (std::size_t index = 0; index < value.size(); ++index) {
            collectPointers(value[index], at / index, out);
        }
    }
}

// Damaged copies of a valid local file: a value replaced by one of another kind, a member
// or element removed, a known key repeated before or after its own, or raw characters of
// JSON's structure put in. Both ways of reading must agree on every copy.
TEST(DamagedJson, readsTheSameOnTheTreeAndTheTextPath)
{
    LocalData local;
    local.pending = {Span{10, 12, "active", "org.example.editor", "Editor", "example.com"}, Span{12, 13, "away"},
                     Span{13, 14, "idle", "org.example.editor", "编辑器"}};
    local.rules = Rules{{{"org.example.game", "Game"}, {"org.example.chat", "Chat"}}, {"video.example"}, 7};
    local.additionalBrowsers = true;
    const Json tree = toJson(local);
    const std::string valid = dumpJson(tree).value();
    std::vector<Json::json_pointer> pointers;
    collectPointers(tree, Json::json_pointer(), pointers);
    std::vector<std::size_t> opening;
    std::vector<std::size_t> closing;
    for (std::size_t at = 0; at < valid.size(); ++at) {
        if (valid[at] == '{') {
            opening.push_back(at + 1);
        } else if (valid[at] == '}') {
            closing.push_back(at);
        }
    }

    const std::vector<std::string> values = {"null",
                                             "true",
                                             "0",
                                             "-1",
                                             "1.5",
                                             "1e3",
                                             "9223372036854775808",
                                             "\"x\"",
                                             "{}",
                                             "[]",
                                             "[{}]",
                                             R"({"start":1,"stop":2,"state":"s"})"};
    const std::vector<std::string> keys = {"pending", "rules", "web",     "additionalBrowsers",
                                           "paused",  "issue", "start",   "stop",
                                           "state",   "app",   "name",    "site",
                                           "apps",    "sites", "version", "org.example.game"};
    const std::vector<std::string> characters = {"{", "}", "[", "]", "\"", ":", ",", "\\", "\xC3", "-", "."};
    std::mt19937 random(7);
    auto pick = [&random](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random); };

    int readable = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        Json damaged = tree;
        const Json::json_pointer& target = pointers[pick(pointers.size())];
        switch (round % 4) {
        case 0:
            damaged[target] = Json::parse(values[pick(values.size())]);
            text = damaged.dump();
            break;
        case 1:
            if (!target.empty()) {
                Json& parent = damaged[target.parent_pointer()];
                if (parent.is_object()) {
                    parent.erase(target.back());
                } else {
                    parent.erase(static_cast<std::size_t>(std::stoul(target.back())));
                }
            }
            text = damaged.dump();
            break;
        case 2: {
            const std::string member = "\"" + keys[pick(keys.size())] + "\":" + values[pick(values.size())];
            text = valid;
            if (random() % 2 == 0) {
                text.insert(opening[pick(opening.size())], member + ",");
            } else {
                text.insert(closing[pick(closing.size())], "," + member);
            }
            break;
        }
        default:
            text = valid;
            text.insert(pick(text.size() + 1), characters[pick(characters.size())]);
            break;
        }
        const auto fromText = decodeJson<LocalData>(text);
        const auto parsed = parseJson(text);
        const auto fromTree = parsed ? fromJson<LocalData>(*parsed) : std::nullopt;
        ASSERT_EQ(fromText, fromTree) << text;
        readable += fromText ? 1 : 0;
    }
    // Some damage leaves the file readable (an unknown key, a later duplicate); without
    // such cases the agreement above would only be about failures.
    EXPECT_GT(readable, 100);
}

} // namespace
} // namespace brelo
