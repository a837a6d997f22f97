#include "main/records/RecordsJson.h"
#include "tests/main/records/Support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace brelo {
namespace {

template <class T>
struct Decoding {
    const char* name;
    std::string text;
    std::optional<T> expected;
};

template <class T>
void PrintTo(const Decoding<T>& c, std::ostream* os)
{
    *os << c.name << ": " << c.text;
}

const Span editing{10, 12, "active", "org.example.editor", "Editor", "example.com"};
const char* const editingText =
    R"({"start":10,"stop":12,"state":"active","app":"org.example.editor","name":"Editor","site":"example.com"})";
const Rules someRules{{{"org.example.game", "Game"}}, {"video.example"}, 7};
const char* const someRulesText = R"({"apps":{"org.example.game":"Game"},"sites":["video.example"],"version":7})";
const char* const someFlags = R"("web":true,"additionalBrowsers":false,"paused":false,"issue":true)";

const LocalData someLocal{{editing}, someRules, true, false, false, true};

LocalData someLocalWith(std::optional<bool> additionalBrowsers)
{
    LocalData local = someLocal;
    local.additionalBrowsers = additionalBrowsers;
    return local;
}

// A LocalData object from the JSON text of its members; the ones not given are valid.
std::string localText(const std::string& pending = std::string("[") + editingText + "]",
                      const std::string& rules = someRulesText, const std::string& flags = someFlags)
{
    return R"({"pending":)" + pending + R"(,"rules":)" + rules + "," + flags + "}";
}

class SpanDecoding : public testing::TestWithParam<Decoding<Span>> {};

TEST_P(SpanDecoding, givesTheSpanOrNothing)
{
    EXPECT_EQ(decodeJson<Span>(GetParam().text), GetParam().expected);
}

const std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
const std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Records, SpanDecoding,
    testing::Values(
        Decoding<Span>{"all six keys", editingText, editing},
        Decoding<Span>{"only the required keys", R"({"start":1,"stop":2,"state":"away"})", Span{1, 2, "away"}},
        Decoding<Span>{"null optionals are absent",
                       R"({"start":1,"stop":2,"state":"away","app":null,"name":null,"site":null})", Span{1, 2, "away"}},
        Decoding<Span>{"unknown keys are ignored",
                       R"({"start":1,"x":{"y":[1,null]},"stop":2,"state":"idle","Start":"no"})", Span{1, 2, "idle"}},
        Decoding<Span>{"the bounds of 64 bits",
                       R"({"start":-9223372036854775808,"stop":9223372036854775807,"state":"idle"})",
                       Span{int64Min, int64Max, "idle"}},
        Decoding<Span>{"a later duplicate key wins", R"({"start":"x","start":1,"stop":2,"state":"idle"})",
                       Span{1, 2, "idle"}},
        Decoding<Span>{"no start", R"({"stop":2,"state":"away"})", std::nullopt},
        Decoding<Span>{"no stop", R"({"start":1,"state":"away"})", std::nullopt},
        Decoding<Span>{"no state", R"({"start":1,"stop":2,"app":"a"})", std::nullopt},
        Decoding<Span>{"null state", R"({"start":1,"stop":2,"state":null})", std::nullopt},
        Decoding<Span>{"null start", R"({"start":null,"stop":2,"state":"away"})", std::nullopt},
        Decoding<Span>{"start as a string", R"({"start":"1","stop":2,"state":"away"})", std::nullopt},
        Decoding<Span>{"start as a boolean", R"({"start":true,"stop":2,"state":"away"})", std::nullopt},
        Decoding<Span>{"a fraction in an integer", R"({"start":1.5,"stop":2,"state":"away"})", std::nullopt},
        Decoding<Span>{"an exponent in an integer", R"({"start":1e3,"stop":2000,"state":"away"})", std::nullopt},
        Decoding<Span>{"a whole number written with a point", R"({"start":1,"stop":2.0,"state":"away"})", std::nullopt},
        Decoding<Span>{"two to the 63", R"({"start":1,"stop":9223372036854775808,"state":"away"})", std::nullopt},
        Decoding<Span>{"below the 64-bit range", R"({"start":-9223372036854775809,"stop":2,"state":"away"})",
                       std::nullopt},
        Decoding<Span>{"beyond unsigned 64 bits", R"({"start":1,"stop":18446744073709551616,"state":"away"})",
                       std::nullopt},
        Decoding<Span>{"state as a number", R"({"start":1,"stop":2,"state":3})", std::nullopt},
        Decoding<Span>{"app as a number", R"({"start":1,"stop":2,"state":"active","app":5})", std::nullopt},
        Decoding<Span>{"name as a boolean", R"({"start":1,"stop":2,"state":"active","name":false})", std::nullopt},
        Decoding<Span>{"site as an array", R"({"start":1,"stop":2,"state":"active","site":["a"]})", std::nullopt},
        Decoding<Span>{"an array in place of the object", R"([1,2,"away"])", std::nullopt},
        Decoding<Span>{"a string in place of the object", R"("span")", std::nullopt}),
    caseName<Decoding<Span>>);

class RulesDecoding : public testing::TestWithParam<Decoding<Rules>> {};

TEST_P(RulesDecoding, givesTheRulesOrNothing)
{
    EXPECT_EQ(decodeJson<Rules>(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RulesDecoding,
    testing::Values(
        Decoding<Rules>{"all three keys", someRulesText, someRules},
        Decoding<Rules>{"empty lists", R"({"apps":{},"sites":[],"version":0})", Rules{}},
        Decoding<Rules>{"unknown keys are ignored", R"({"apps":{},"sites":[],"version":3,"extra":[{}]})",
                        Rules{{}, {}, 3}},
        Decoding<Rules>{"no version", R"({"apps":{},"sites":[]})", std::nullopt},
        Decoding<Rules>{"version with a fraction", R"({"apps":{},"sites":[],"version":1.5})", std::nullopt},
        Decoding<Rules>{"no apps", R"({"sites":[],"version":0})", std::nullopt},
        Decoding<Rules>{"null apps", R"({"apps":null,"sites":[],"version":0})", std::nullopt},
        Decoding<Rules>{"apps as an array", R"({"apps":["a"],"sites":[],"version":0})", std::nullopt},
        Decoding<Rules>{"an app name that is a number", R"({"apps":{"a":"A","b":2},"sites":[],"version":0})",
                        std::nullopt},
        Decoding<Rules>{"an app name that is null", R"({"apps":{"a":null},"sites":[],"version":0})", std::nullopt},
        Decoding<Rules>{"no sites", R"({"apps":{},"version":0})", std::nullopt},
        Decoding<Rules>{"sites as an object", R"({"apps":{},"sites":{"a":"b"},"version":0})", std::nullopt},
        Decoding<Rules>{"a site that is a number", R"({"apps":{},"sites":["a",1],"version":0})", std::nullopt},
        Decoding<Rules>{"a site that is null", R"({"apps":{},"sites":[null],"version":0})", std::nullopt}),
    caseName<Decoding<Rules>>);

class LinkDecoding : public testing::TestWithParam<Decoding<Link>> {};

TEST_P(LinkDecoding, givesTheLinkOrNothing)
{
    EXPECT_EQ(decodeJson<Link>(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Records, LinkDecoding,
    testing::Values(Decoding<Link>{"all three keys", R"({"token":"t0k","child":"小明","name":"Mac"})",
                                   Link{"t0k", "小明", "Mac"}},
                    Decoding<Link>{"empty texts", R"({"token":"","child":"","name":""})", Link{"", "", ""}},
                    Decoding<Link>{"unknown keys are ignored", R"({"token":"t","child":"c","name":"n","id":9})",
                                   Link{"t", "c", "n"}},
                    Decoding<Link>{"no child", R"({"token":"t","name":"n"})", std::nullopt},
                    Decoding<Link>{"null token", R"({"token":null,"child":"c","name":"n"})", std::nullopt},
                    Decoding<Link>{"name as a number", R"({"token":"t","child":"c","name":1})", std::nullopt}),
    caseName<Decoding<Link>>);

// Every case is read both through the JSON tree and by the event reader of the text form.
class LocalDataDecoding : public testing::TestWithParam<Decoding<LocalData>> {};

TEST_P(LocalDataDecoding, givesTheLocalDataOrNothingOnBothPaths)
{
    EXPECT_EQ(decodeJson<LocalData>(GetParam().text), GetParam().expected) << "read from the text";
    const auto json = parseJson(GetParam().text);
    EXPECT_EQ(json ? fromJson<LocalData>(*json) : std::nullopt, GetParam().expected) << "read from the tree";
}

INSTANTIATE_TEST_SUITE_P(
    Records, LocalDataDecoding,
    testing::Values(
        Decoding<LocalData>{"all keys", localText(), someLocal},
        Decoding<LocalData>{"empty lists", localText("[]", R"({"apps":{},"sites":[],"version":0})"),
                            LocalData{{}, {}, true, false, false, true}},
        Decoding<LocalData>{
            "no additionalBrowsers",
            localText(std::string("[") + editingText + "]", someRulesText, R"("web":true,"paused":false,"issue":true)"),
            someLocalWith(std::nullopt)},
        Decoding<LocalData>{"null additionalBrowsers",
                            localText(std::string("[") + editingText + "]", someRulesText,
                                      R"("web":true,"additionalBrowsers":null,"paused":false,"issue":true)"),
                            someLocalWith(std::nullopt)},
        Decoding<LocalData>{"unknown keys at every level",
                            localText(R"([{"start":10,"stop":12,"state":"active","app":"org.example.editor",)"
                                      R"("name":"Editor","site":"example.com","x":[[{}]]}])",
                                      R"({"apps":{"org.example.game":"Game"},"sites":["video.example"],)"
                                      R"("version":7,"y":{"z":null}})",
                                      std::string(someFlags) + R"(,"pending2":5,"rules2":{"apps":1})"),
                            someLocal},
        Decoding<LocalData>{"a later valid duplicate wins",
                            localText("7", someRulesText,
                                      std::string(someFlags) + R"(,"pending":[)" + editingText +
                                          R"(],"web":true,"rules":)" + someRulesText),
                            someLocal},
        Decoding<LocalData>{"a later invalid duplicate fails",
                            localText(std::string("[") + editingText + "]", someRulesText,
                                      std::string(someFlags) + R"(,"pending":[{"start":1}])"),
                            std::nullopt},
        Decoding<LocalData>{"a later duplicate app name wins",
                            localText(std::string("[") + editingText + "]",
                                      R"({"apps":{"org.example.game":1,"org.example.game":"Game"},)"
                                      R"("sites":["video.example"],"version":7})"),
                            someLocal},
        Decoding<LocalData>{"a later invalid duplicate app name fails",
                            localText("[]", R"({"apps":{"a":"A","a":[]},"sites":[],"version":7})"), std::nullopt},
        Decoding<LocalData>{"no issue",
                            localText(std::string("[") + editingText + "]", someRulesText,
                                      R"("web":true,"additionalBrowsers":false,"paused":false)"),
                            std::nullopt},
        Decoding<LocalData>{"no pending",
                            R"({"rules":{"apps":{},"sites":[],"version":0},)" + std::string(someFlags) + "}",
                            std::nullopt},
        Decoding<LocalData>{"a span without state",
                            localText(std::string("[") + editingText + R"(,{"start":12,"stop":13}])"), std::nullopt},
        Decoding<LocalData>{"a span with a fraction", localText(R"([{"start":12,"stop":13.5,"state":"away"}])"),
                            std::nullopt},
        Decoding<LocalData>{"a number among the spans", localText(std::string("[") + editingText + ",3]"),
                            std::nullopt},
        Decoding<LocalData>{"an array among the spans", localText(std::string("[[") + editingText + "]]"),
                            std::nullopt},
        Decoding<LocalData>{"pending as an object", localText(std::string(R"({"0":)") + editingText + "}"),
                            std::nullopt},
        Decoding<LocalData>{"rules without version", localText("[]", R"({"apps":{},"sites":[]})"), std::nullopt},
        Decoding<LocalData>{"rules with a site that is not a string",
                            localText("[]", R"({"apps":{},"sites":[{}],"version":0})"), std::nullopt},
        Decoding<LocalData>{"null rules", localText("[]", "null"), std::nullopt},
        Decoding<LocalData>{"rules as an array", localText("[]", "[]"), std::nullopt},
        Decoding<LocalData>{"null web", localText("[]", someRulesText, R"("web":null,"paused":false,"issue":true)"),
                            std::nullopt},
        Decoding<LocalData>{"paused as a number",
                            localText("[]", someRulesText, R"("web":true,"paused":0,"issue":true)"), std::nullopt},
        Decoding<LocalData>{
            "additionalBrowsers as a string",
            localText("[]", someRulesText, R"("web":true,"additionalBrowsers":"yes","paused":false,"issue":true)"),
            std::nullopt},
        Decoding<LocalData>{"an array in place of the object", "[" + localText() + "]", std::nullopt},
        Decoding<LocalData>{"text after the object", localText() + "{}", std::nullopt},
        Decoding<LocalData>{"a cut-off object", localText().substr(0, 120), std::nullopt},
        Decoding<LocalData>{"empty text", "", std::nullopt}),
    caseName<Decoding<LocalData>>);

TEST(JsonKeyReaders, giveNothingForAValueThatIsNotAnObject)
{
    for (const Json& value : {Json(), Json(1), Json("text"), Json::array({"key"})}) {
        EXPECT_FALSE(jsonKey::integer(value, "key"));
        EXPECT_FALSE(jsonKey::text(value, "key"));
        EXPECT_FALSE(jsonKey::boolean(value, "key"));
        EXPECT_FALSE(jsonKey::optionalText(value, "key"));
        EXPECT_FALSE(jsonKey::optionalBoolean(value, "key"));
    }
}

TEST(JsonKeyReaders, tellAMissingOptionalFromAWrongOne)
{
    const Json object = {{"flag", "yes"}, {"note", false}, {"none", nullptr}};
    const std::optional<std::optional<std::string>> absentText{std::in_place};
    const std::optional<std::optional<bool>> absentBoolean{std::in_place};
    EXPECT_EQ(jsonKey::optionalText(object, "missing"), absentText);
    EXPECT_EQ(jsonKey::optionalText(object, "none"), absentText);
    EXPECT_EQ(jsonKey::optionalBoolean(object, "none"), absentBoolean);
    EXPECT_EQ(jsonKey::optionalText(object, "flag"), std::optional<std::optional<std::string>>{"yes"});
    EXPECT_EQ(jsonKey::optionalBoolean(object, "note"), std::optional<std::optional<bool>>{false});
    EXPECT_FALSE(jsonKey::optionalText(object, "note"));
    EXPECT_FALSE(jsonKey::optionalBoolean(object, "flag"));
}

TEST(JsonKeyReaders, readIntegersBuiltInMemoryByTheirValue)
{
    const Json object = {{"big", std::numeric_limits<std::uint64_t>::max()},
                         {"top", static_cast<std::uint64_t>(int64Max)},
                         {"low", int64Min},
                         {"half", 0.5}};
    EXPECT_FALSE(jsonKey::integer(object, "big"));
    EXPECT_EQ(jsonKey::integer(object, "top"), int64Max);
    EXPECT_EQ(jsonKey::integer(object, "low"), int64Min);
    EXPECT_FALSE(jsonKey::integer(object, "half"));
}

TEST(RecordEncoding, leavesAbsentOptionalsOut)
{
    EXPECT_EQ(encodeJson(Span{1, 2, "away"}), R"({"start":1,"state":"away","stop":2})");
    EXPECT_EQ(encodeJson(Span{1, 2, "active", "a", std::nullopt, "s"}),
              R"({"app":"a","site":"s","start":1,"state":"active","stop":2})");
    const LocalData plain;
    const char* const plainText =
        R"({"issue":false,"paused":false,"pending":[],"rules":{"apps":{},"sites":[],"version":0},"web":false})";
    EXPECT_EQ(dumpJson(toJson(plain)), plainText);
    EXPECT_EQ(parseJson(encodeJson(plain).value()), parseJson(plainText));
}

TEST(RecordEncoding, writesCompactTextWithEveryPresentField)
{
    LocalData local = someLocal;
    local.rules.apps.emplace("org.example.chat", "Chat room");
    local.pending.push_back(Span{12, 13, "away"});
    const char* const expected =
        R"({"pending":[{"app":"org.example.editor","name":"Editor","site":"example.com","start":10,)"
        R"("state":"active","stop":12},{"start":12,"state":"away","stop":13}],"additionalBrowsers":false,)"
        R"("issue":true,"paused":false,"rules":{"apps":{"org.example.chat":"Chat room","org.example.game":"Game"},)"
        R"("sites":["video.example"],"version":7},"web":true})";
    EXPECT_EQ(encodeJson(local), expected);
    EXPECT_EQ(parseJson(dumpJson(toJson(local)).value()), parseJson(expected));
}

TEST(RecordEncoding, writesALinkWithAllThreeKeysEvenWhenEmpty)
{
    EXPECT_EQ(encodeJson(Link{"", "", ""}), R"({"child":"","name":"","token":""})");
}

TEST(RecordEncoding, givesNothingForATextThatIsNotUtf8)
{
    const Span broken{1, 2, "active", "org.example.app", "Caf\xE9"};
    EXPECT_FALSE(encodeJson(broken));
    LocalData local;
    local.pending = {Span{0, 1, "away"}, broken};
    EXPECT_FALSE(encodeJson(local)) << "the text form";
    EXPECT_FALSE(dumpJson(toJson(local))) << "the tree";
    local.pending = {};
    local.rules.apps.emplace("org.example.\xFF", "x");
    EXPECT_FALSE(encodeJson(local));
    EXPECT_FALSE(encodeJson(Link{"t", "\xC3", "n"}));
}

// Texts that need escaping, texts beyond ASCII, extreme integers and every optional in
// both states, through every combination of the tree and the text paths.
TEST(RecordRoundTrip, givesBackEqualRecords)
{
    LocalData local;
    local.pending = {
        Span{int64Min, int64Min + 1, "switch"},
        Span{-5, 60, "active", "org.example.\"quoted\"", "Tab\there\\ \u0001 \u2028", "例子.example"},
        Span{int64Max - 60, int64Max, "idle", "org.example.editor", std::nullopt, "a.example"},
        Span{1, 2, "active", std::nullopt, "名前 · 編集…"},
    };
    local.rules = Rules{{{"org.example.game", "游戏"}, {"", ""}}, {"video.example", "", "例子.example"}, int64Min};
    local.web = true;
    local.additionalBrowsers = true;
    local.paused = true;
    local.issue = true;
    const std::string text = encodeJson(local).value();
    EXPECT_EQ(decodeJson<LocalData>(text), local);
    EXPECT_EQ(fromJson<LocalData>(parseJson(text).value()), local);
    EXPECT_EQ(decodeJson<LocalData>(dumpJson(toJson(local)).value()), local);
    EXPECT_EQ(fromJson<LocalData>(toJson(local)), local);

    for (const Span& span : local.pending) {
        EXPECT_EQ(decodeJson<Span>(encodeJson(span).value()), span);
    }
    EXPECT_EQ(decodeJson<Rules>(encodeJson(local.rules).value()), local.rules);
    const Link link{"tok\"en", "小明", ""};
    EXPECT_EQ(decodeJson<Link>(encodeJson(link).value()), link);
}

} // namespace
} // namespace brelo
