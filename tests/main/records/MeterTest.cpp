#include "main/records/Meter.h"
#include "tests/main/records/Support.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brelo {
namespace {

const Reading editor{"active", "org.example.editor", "Editor"};
const Reading editorIdle{"idle", "org.example.editor", "Editor"};
const Reading editorRenamed{"active", "org.example.editor", "Editor · notes"};
const Reading mail{"active", "org.example.mail", "Mail"};
const Reading away{"away"};
const Reading browserNoSite{"active", "org.example.browser", "Browser"};
const Reading browserA{"active", "org.example.browser", "Browser", "a.example"};
const Reading browserB{"active", "org.example.browser", "Browser", "b.example"};

const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

struct Step {
    Reading reading;
    double at;
    double uptime;
    std::optional<Span> span;
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const Sequence& c, std::ostream* os)
{
    *os << c.name;
}

// The meter's span is written over by the next sample: a copy of it, for comparing.
std::optional<Span> taken(const Span* span)
{
    return span != nullptr ? std::optional<Span>(*span) : std::nullopt;
}

class MeterSequence : public testing::TestWithParam<Sequence> {};

TEST_P(MeterSequence, yieldsTheTrustedSpans)
{
    Meter meter;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        EXPECT_EQ(taken(meter.sample(step.reading, step.at, step.uptime)), step.span) << "sample " << index;
        ++index;
    }
}

Span switched(std::int64_t start, std::int64_t stop)
{
    return Span{start, stop, "switch"};
}

INSTANTIATE_TEST_SUITE_P(
    Records, MeterSequence,
    testing::Values(
        Sequence{"the first sample only primes and a second later gives one second",
                 {{editor, 100.0, 50.0, std::nullopt}, {editor, 101.0, 51.0, Span(100, 101, editor)}}},
        Sequence{"samples a second apart give contiguous one-second spans",
                 {{editor, 100.3, 10.3, std::nullopt},
                  {editor, 101.3, 11.3, Span(100, 101, editor)},
                  {editor, 102.3, 12.3, Span(101, 102, editor)}}},
        Sequence{"two point two seconds over two whole seconds give two",
                 {{editor, 98.7, 5.0, std::nullopt}, {editor, 100.9, 7.2, Span(98, 100, editor)}}},
        Sequence{"two point two seconds over three whole seconds give nothing and the next sample a span",
                 {{editor, 98.9, 5.0, std::nullopt},
                  {editor, 101.1, 7.2, std::nullopt},
                  {editor, 102.1, 8.2, Span(101, 102, editor)}}},
        Sequence{"a sample in the same whole second gives nothing but replaces the last",
                 {{editor, 100.1, 5.0, std::nullopt},
                  {editor, 100.5, 5.4, std::nullopt},
                  {editor, 102.4, 7.3, Span(100, 102, editor)}}},
        Sequence{"a gap of two point three seconds gives nothing",
                 {{editor, 100.0, 5.0, std::nullopt}, {editor, 102.3, 7.3, std::nullopt}}},
        Sequence{"a gap of exactly the window gives nothing",
                 {{editor, 100.0, 5.0, std::nullopt}, {editor, 102.25, 7.25, std::nullopt}}},
        Sequence{"the wall clock going back gives nothing",
                 {{editor, 100.0, 5.0, std::nullopt}, {editor, 99.5, 6.0, std::nullopt}}},
        Sequence{"the wall clock moving a second while the uptime moves half gives nothing",
                 {{editor, 100.0, 5.0, std::nullopt}, {editor, 101.0, 5.5, std::nullopt}}},
        Sequence{"clocks that disagree by a third of a second still give a span",
                 {{editor, 100.0, 5.0, std::nullopt}, {editor, 101.0, 5.66, Span(100, 101, editor)}}},
        Sequence{"an uptime that stands still gives nothing",
                 {{editor, 100.0, 5.0, std::nullopt}, {editor, 101.0, 5.0, std::nullopt}}},
        Sequence{"a change of state is a switch",
                 {{editor, 100.0, 5.0, std::nullopt}, {editorIdle, 101.0, 6.0, switched(100, 101)}}},
        Sequence{"a change of application is a switch",
                 {{editor, 100.0, 5.0, std::nullopt}, {mail, 101.0, 6.0, switched(100, 101)}}},
        Sequence{"an application after none is a switch",
                 {{Reading{"active"}, 100.0, 5.0, std::nullopt}, {editor, 101.0, 6.0, switched(100, 101)}}},
        Sequence{"two away readings give an away span",
                 {{away, 100.0, 5.0, std::nullopt}, {away, 101.0, 6.0, Span(100, 101, away)}}},
        Sequence{"a new name keeps the span and takes the name",
                 {{editor, 100.0, 5.0, std::nullopt}, {editorRenamed, 101.0, 6.0, Span(100, 101, editorRenamed)}}},
        Sequence{"a changed site leaves the site out",
                 {{browserA, 100.0, 5.0, std::nullopt}, {browserB, 101.0, 6.0, Span(100, 101, browserNoSite)}}},
        Sequence{"the same site on both sides is kept",
                 {{browserA, 100.0, 5.0, std::nullopt}, {browserA, 101.0, 6.0, Span(100, 101, browserA)}}},
        Sequence{"each span has nothing of the one before",
                 {{browserA, 100.0, 5.0, std::nullopt},
                  {browserA, 101.0, 6.0, Span(100, 101, browserA)},
                  {browserB, 102.0, 7.0, Span(101, 102, browserNoSite)},
                  {mail, 103.0, 8.0, switched(102, 103)},
                  {mail, 104.0, 9.0, Span(103, 104, mail)}}},
        Sequence{"a site seen only at the end is left out",
                 {{browserNoSite, 100.0, 5.0, std::nullopt}, {browserA, 101.0, 6.0, Span(100, 101, browserNoSite)}}},
        Sequence{"times before the epoch are truncated toward zero",
                 {{editor, -1.5, 5.0, std::nullopt},
                  {editor, -0.5, 6.0, Span(-1, 0, editor)},
                  {editor, 0.5, 7.0, std::nullopt}}},
        Sequence{"a wall time that is not a number gives nothing twice",
                 {{editor, 100.0, 5.0, std::nullopt},
                  {editor, nan, 6.0, std::nullopt},
                  {editor, 102.0, 7.0, std::nullopt},
                  {editor, 103.0, 8.0, Span(102, 103, editor)}}},
        Sequence{"an uptime that is not a number gives nothing twice",
                 {{editor, 100.0, 5.0, std::nullopt},
                  {editor, 101.0, nan, std::nullopt},
                  {editor, 102.0, 7.0, std::nullopt},
                  {editor, 103.0, 8.0, Span(102, 103, editor)}}},
        Sequence{"infinite times give nothing",
                 {{editor, 100.0, 5.0, std::nullopt},
                  {editor, infinity, 6.0, std::nullopt},
                  {editor, -infinity, 7.0, std::nullopt},
                  {editor, 101.0, infinity, std::nullopt},
                  {editor, 102.0, 8.0, std::nullopt},
                  {editor, 103.0, 9.0, Span(102, 103, editor)}}},
        Sequence{"times beyond 64 bits give nothing",
                 {{editor, 1e19, 5.0, std::nullopt},
                  {editor, 1e19 + 4096, 6.0, std::nullopt},
                  {editor, -1e19, 7.0, std::nullopt},
                  {editor, 9.3e18, 8.0, std::nullopt},
                  {editor, 9.3e18 + 2048.0, 9.0, std::nullopt}}}),
    caseName<Sequence>);

TEST(Meter, keepsEverySampleAsTheLast)
{
    Meter meter;
    EXPECT_FALSE(meter.last());
    meter.sample(editor, 100.0, 5.0);
    EXPECT_FALSE(meter.sample(mail, 200.0, 9.0)) << "far from the last sample";
    ASSERT_TRUE(meter.last());
    EXPECT_EQ(meter.last()->at, 200.0);
    EXPECT_EQ(meter.last()->uptime, 9.0);
    EXPECT_EQ(meter.last()->reading, mail);
}

TEST(Meter, afterResetOnlyPrimes)
{
    Meter meter;
    meter.sample(editor, 100.0, 5.0);
    meter.reset();
    EXPECT_FALSE(meter.last());
    EXPECT_FALSE(meter.sample(editor, 101.0, 6.0));
    EXPECT_EQ(taken(meter.sample(editor, 102.0, 7.0)), Span(101, 102, editor));
}

} // namespace
} // namespace brelo
