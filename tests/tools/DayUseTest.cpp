#include "tools/family-service/DayUse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brelo::service {
namespace {

Sample active(std::int64_t start, std::int64_t stop, const char* app = "org.example.Editor")
{
    return Sample{start, stop, "active", std::string(app), std::string(app), std::nullopt};
}

std::vector<int> hourLabels(const DayUse& use)
{
    std::vector<int> labels;
    for (const auto& hour : use.hours) {
        labels.push_back(hour.hour);
    }
    return labels;
}

struct DayCase {
    const char* name;
    const char* zone;
    Day day;
    std::vector<Sample> samples;
    std::int64_t start;
    std::int64_t length;
    std::int64_t active;
    // The active seconds of the hours that have any, by their position in the day.
    std::vector<std::pair<std::size_t, std::int64_t>> hours;
};

void PrintTo(const DayCase& row, std::ostream* out)
{
    *out << row.name;
}

class DayUseCases : public testing::TestWithParam<DayCase> {};

TEST_P(DayUseCases, CutsSpansAtLocalMidnightsAndHours)
{
    const auto& item = GetParam();
    const auto calendar = ZoneCalendar::named(item.zone);
    ASSERT_TRUE(calendar);
    const auto use = dayUse(item.samples, *calendar, item.day);
    EXPECT_EQ(use.start, item.start);
    EXPECT_EQ(use.end - use.start, item.length);
    EXPECT_EQ(use.totals.active, item.active);
    EXPECT_EQ(use.hours.size(), static_cast<std::size_t>((item.length + 3599) / 3600));
    std::vector<std::pair<std::size_t, std::int64_t>> hours;
    for (std::size_t i = 0; i < use.hours.size(); ++i) {
        if (use.hours[i].totals.active > 0) {
            hours.emplace_back(i, use.hours[i].totals.active);
        }
    }
    EXPECT_EQ(hours, item.hours);
}

constexpr std::int64_t shanghaiMay1 = 1714492800;
constexpr std::int64_t berlinSpring = 1711839600;   // 2024-03-31, 02:00 does not exist
constexpr std::int64_t berlinAutumn = 1729980000;   // 2024-10-27, 02:00 to 03:00 twice
constexpr std::int64_t santiagoSpring = 1725768000; // 2024-09-08 begins at 01:00

INSTANTIATE_TEST_SUITE_P(Days, DayUseCases,
                         testing::Values(DayCase{"SpanAcrossMidnightCountsOnlyItsPartInTheDay",
                                                 "Asia/Shanghai",
                                                 {2024, 5, 1},
                                                 {active(shanghaiMay1 - 30, shanghaiMay1 + 30)},
                                                 shanghaiMay1,
                                                 86400,
                                                 30,
                                                 {{0, 30}}},
                                         DayCase{"SpanEndingAtMidnightBelongsToTheDayBefore",
                                                 "Asia/Shanghai",
                                                 {2024, 5, 1},
                                                 {active(shanghaiMay1 - 60, shanghaiMay1),
                                                  active(shanghaiMay1 + 86400 - 10, shanghaiMay1 + 86400 + 5)},
                                                 shanghaiMay1,
                                                 86400,
                                                 10,
                                                 {{23, 10}}},
                                         DayCase{"ClocksGoingForwardMakeA23HourDay",
                                                 "Europe/Berlin",
                                                 {2024, 3, 31},
                                                 // 01:59:30 to 03:00:30 local time is one minute of real time.
                                                 {active(berlinSpring + 3600 + 3570, berlinSpring + 3600 + 3630)},
                                                 berlinSpring,
                                                 23 * 3600,
                                                 60,
                                                 {{1, 30}, {2, 30}}},
                                         DayCase{"ClocksGoingBackMakeA25HourDay",
                                                 "Europe/Berlin",
                                                 {2024, 10, 27},
                                                 {active(berlinAutumn + 2 * 3600 + 10, berlinAutumn + 2 * 3600 + 20),
                                                  active(berlinAutumn + 3 * 3600 + 10, berlinAutumn + 3 * 3600 + 40)},
                                                 berlinAutumn,
                                                 25 * 3600,
                                                 40,
                                                 {{2, 10}, {3, 30}}},
                                         DayCase{"ADayWhoseMidnightIsSkippedStartsAtItsFirstHour",
                                                 "America/Santiago",
                                                 {2024, 9, 8},
                                                 {active(santiagoSpring - 5, santiagoSpring + 5)},
                                                 santiagoSpring,
                                                 23 * 3600,
                                                 5,
                                                 {{0, 5}}}),
                         [](const testing::TestParamInfo<DayCase>& row) { return row.param.name; });

TEST(DayUse, HoursAreLabelledInLocalTimeAcrossDaylightSavingChanges)
{
    const auto berlin = ZoneCalendar::named("Europe/Berlin");
    ASSERT_TRUE(berlin);
    const auto spring = dayUse({}, *berlin, Day{2024, 3, 31});
    EXPECT_EQ(hourLabels(spring).at(1), 1);
    EXPECT_EQ(hourLabels(spring).at(2), 3);
    const auto autumn = hourLabels(dayUse({}, *berlin, Day{2024, 10, 27}));
    EXPECT_EQ(std::vector<int>(autumn.begin() + 1, autumn.begin() + 5), (std::vector<int>{1, 2, 2, 3}));
}

TEST(DayUse, StatesAreKeptApartAndApplicationsBeyondTheTenLargestAreTheRest)
{
    const auto utc = ZoneCalendar::named("UTC");
    ASSERT_TRUE(utc);
    constexpr std::int64_t day = 1714521600; // 2024-05-01 UTC
    std::vector<Sample> samples;
    std::int64_t at = day;
    std::vector<std::string> names;
    for (int app = 0; app < 12; ++app) {
        names.push_back("app" + std::to_string(app));
    }
    for (int app = 0; app < 12; ++app) {
        samples.push_back(active(at, at + 100 - app, names[static_cast<std::size_t>(app)].c_str()));
        at += 100;
    }
    samples.push_back(Sample{at, at + 7, "idle", std::string("app0"), std::nullopt, std::nullopt});
    samples.push_back(Sample{at + 7, at + 9, "switch", std::nullopt, std::nullopt, std::nullopt});
    samples.push_back(Sample{at + 9, at + 20, "away", std::nullopt, std::nullopt, std::nullopt});
    samples.push_back(
        Sample{at + 20, at + 25, "active", std::string("app0"), std::string("App Zero"), std::string("example.com")});
    const auto use = dayUse(samples, *utc, Day{2024, 5, 1});
    EXPECT_EQ(use.totals.idle, 7);
    EXPECT_EQ(use.totals.switching, 2);
    EXPECT_EQ(use.totals.away, 11);
    ASSERT_EQ(use.apps.size(), largestShares + 1);
    EXPECT_EQ(use.apps.front().key, "app0");
    EXPECT_EQ(use.apps.front().label, "App Zero"); // the latest name
    EXPECT_EQ(use.apps.front().seconds, 105);
    EXPECT_TRUE(use.apps.back().rest);
    EXPECT_EQ(use.apps.back().seconds, (100 - 10) + (100 - 11));
    ASSERT_EQ(use.sites.size(), 1u);
    EXPECT_EQ(use.sites.front().seconds, 5);
}

TEST(DayUse, DatesAndZonesFromOutsideAreChecked)
{
    EXPECT_EQ(parseDay("2024-02-29"), (Day{2024, 2, 29}));
    for (const char* wrong : {"2023-02-29", "2024-13-01", "2024-1-01", "1969-12-31", "2024-01-+1", "2024-01-01x"}) {
        EXPECT_FALSE(parseDay(wrong)) << wrong;
    }
    EXPECT_TRUE(ZoneCalendar::named("Europe/Berlin"));
    EXPECT_FALSE(ZoneCalendar::named("Mars/Olympus"));
    EXPECT_FALSE(ZoneCalendar::named(""));
}

} // namespace
} // namespace brelo::service
