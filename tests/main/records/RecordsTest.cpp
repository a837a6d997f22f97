#include "main/records/LocalData.h"
#include "main/records/Reading.h"
#include "main/records/Rules.h"
#include "tests/main/records/Support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brelo {
namespace {

const std::string precomposed = "Caf\u00E9"; // é as one code point
const std::string decomposed = "Cafe\u0301"; // e followed by the combining acute accent
const std::string kelvin = "\u212A";         // canonically equivalent to the letter K

TEST(RecordEquality, ofReadingsComparesFourFieldsByCanonicalEquivalence)
{
    const Reading reading{"active", "org.example.cafe", precomposed, "example.com"};
    EXPECT_EQ(reading, (Reading{"active", "org.example.cafe", decomposed, "example.com"}));
    EXPECT_NE(reading, (Reading{"idle", "org.example.cafe", precomposed, "example.com"}));
    EXPECT_NE(reading, (Reading{"active", std::nullopt, precomposed, "example.com"}));
    EXPECT_NE(reading, (Reading{"active", "org.example.cafe", "Cafe", "example.com"}));
    EXPECT_NE(reading, (Reading{"active", "org.example.cafe", precomposed}));
}

TEST(RecordEquality, ofSpansComparesSixFields)
{
    const Span span{10, 12, "active", "org.example.cafe", precomposed, "example.com"};
    EXPECT_EQ(span, (Span{10, 12, "active", "org.example.cafe", decomposed, "example.com"}));
    EXPECT_EQ(span, Span(10, 12, Reading{"active", "org.example.cafe", precomposed, "example.com"}));
    EXPECT_NE(span, (Span{11, 12, "active", "org.example.cafe", precomposed, "example.com"}));
    EXPECT_NE(span, (Span{10, 13, "active", "org.example.cafe", precomposed, "example.com"}));
    EXPECT_NE(span, (Span{10, 12, "active", "org.example.cafe", precomposed}));
    EXPECT_NE((Span{10, 12, "active", "K"}), (Span{10, 12, "active", "k"}));
    EXPECT_EQ((Span{10, 12, "active", "K"}), (Span{10, 12, "active", kelvin}));
}

TEST(RecordEquality, ofTextsThatAreNotUtf8IsByteEquality)
{
    EXPECT_EQ((Span{1, 2, "\xFF"}), (Span{1, 2, "\xFF"}));
    EXPECT_NE((Span{1, 2, "\xFF"}), (Span{1, 2, "\xFE"}));
    EXPECT_NE((Span{1, 2, "a\xC3"}), (Span{1, 2, "a\xC3\xA9"}));
}

TEST(RecordEquality, ofRulesFindsEquivalentAppsInAnyOrder)
{
    // The two spellings sort to opposite ends of the map.
    const Rules composed{{{precomposed, "first"}, {"Caff", "second"}}, {"a.example"}, 1};
    const Rules apart{{{decomposed, "first"}, {"Caff", "second"}}, {"a.example"}, 1};
    ASSERT_NE(composed.apps.begin()->first, apart.apps.begin()->first);
    EXPECT_EQ(composed, apart);
    EXPECT_NE(composed, (Rules{{{decomposed, "second"}, {"Caff", "first"}}, {"a.example"}, 1}));
    EXPECT_NE(composed, (Rules{{{decomposed, "first"}}, {"a.example"}, 1}));
    EXPECT_NE(composed, (Rules{{{precomposed, "first"}, {"Caff", "second"}}, {"a.example"}, 2}));
    EXPECT_NE((Rules{{}, {"a.example", "b.example"}, 0}), (Rules{{}, {"b.example", "a.example"}, 0}));
    EXPECT_NE((Rules{{}, {"a.example"}, 0}), (Rules{{}, {"a.example", "a.example"}, 0}));
    EXPECT_EQ((Rules{{}, {precomposed}, 0}), (Rules{{}, {decomposed}, 0}));
    EXPECT_EQ(Rules{}, (Rules{{}, {}, 0}));
}

TEST(RecordEquality, ofLocalDataComparesEveryField)
{
    const LocalData local{{Span{1, 2, "away"}}, Rules{{}, {"a.example"}, 3}, true, std::nullopt, false, false};
    EXPECT_EQ(local, local);
    EXPECT_NE(local, LocalData{});
    auto changed = [&](auto change) {
        LocalData other = local;
        change(other);
        return other;
    };
    EXPECT_NE(local, changed([](LocalData& d) { d.pending.front().stop = 3; }));
    EXPECT_NE(local, changed([](LocalData& d) { d.pending.clear(); }));
    EXPECT_NE(local, changed([](LocalData& d) { d.rules.version = 4; }));
    EXPECT_NE(local, changed([](LocalData& d) { d.web = false; }));
    EXPECT_NE(local, changed([](LocalData& d) { d.additionalBrowsers = false; }));
    EXPECT_NE(local, changed([](LocalData& d) { d.paused = true; }));
    EXPECT_NE(local, changed([](LocalData& d) { d.issue = true; }));
}

TEST(RecordEquality, ofLinksComparesThreeTexts)
{
    const Link link{"token", precomposed, "Mac"};
    EXPECT_EQ(link, (Link{"token", decomposed, "Mac"}));
    EXPECT_NE(link, (Link{"Token", precomposed, "Mac"}));
    EXPECT_NE(link, (Link{"token", precomposed, "mac"}));
}

struct Blocking {
    const char* name;
    std::vector<std::string> sites;
    std::string domain;
    bool blocked;
};

void PrintTo(const Blocking& c, std::ostream* os)
{
    *os << c.name;
}

class RulesBlocks : public testing::TestWithParam<Blocking> {};

TEST_P(RulesBlocks, answersWhetherTheDomainIsForbidden)
{
    const Rules rules{{}, GetParam().sites, 0};
    EXPECT_EQ(rules.blocks(GetParam().domain), GetParam().blocked) << GetParam().domain;
}

const std::vector<std::string> example = {"example.com"};

INSTANTIATE_TEST_SUITE_P(
    Records, RulesBlocks,
    testing::Values(Blocking{"the entry itself", example, "example.com", true},
                    Blocking{"a subdomain", example, "shop.example.com", true},
                    Blocking{"a subdomain two levels down", example, "a.b.example.com", true},
                    Blocking{"a domain that only ends with the same letters", example, "badexample.com", false},
                    Blocking{"a domain that extends the entry", example, "example.com.cn", false},
                    Blocking{"a capital letter", example, "Example.com", false},
                    Blocking{"a parent of the entry", {"shop.example.com"}, "example.com", false},
                    Blocking{"no entries", {}, "example.com", false},
                    Blocking{"a later entry", {"video.example", "example.com"}, "www.example.com", true},
                    Blocking{"an entry with a leading dot and the domain", {".example.com"}, "example.com", false},
                    Blocking{
                        "an entry with a leading dot and a subdomain", {".example.com"}, "shop.example.com", false},
                    Blocking{"an empty entry and the empty domain", {""}, "", true},
                    Blocking{"an empty entry and a domain ending in a dot", {""}, "example.com.", true},
                    Blocking{"an empty entry and a plain domain", {""}, "example.com", false},
                    Blocking{"the empty domain and a plain entry", example, "", false}),
    caseName<Blocking>);

} // namespace
} // namespace brelo
