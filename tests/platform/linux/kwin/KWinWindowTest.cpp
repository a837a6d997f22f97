// What Brelo takes from its KWin script's reports, and what it refuses.
#include "platform/linux/kwin/KWinWindow.h"

#include <gtest/gtest.h>

namespace brelo {
namespace {

constexpr const char* calculator = R"({"id":"{a1}","pid":4242,"resourceClass":"org.kde.kcalc",)"
                                   R"("resourceName":"kcalc","desktopFileName":"org.kde.kcalc",)"
                                   R"("taskbar":true,"minimized":false})";

TEST(KWinReport, takesTheActiveWindowAndEveryCompleteWindow)
{
    const auto report = kwinReportFrom(std::string(R"({"active":"{a1}","windows":[)") + calculator +
                                       R"(,{"id":"{b2}","pid":0,"resourceClass":"xmessage","resourceName":"x",)"
                                       R"("desktopFileName":"","taskbar":false,"minimized":true}]})");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->active, "{a1}");
    ASSERT_EQ(report->windows.size(), 2u);
    EXPECT_EQ(report->windows[0], (KWinWindow{"{a1}", 4242, "org.kde.kcalc", "kcalc", "org.kde.kcalc", true, false}));
    // KWin gives 0 for a process it does not know.
    EXPECT_EQ(report->windows[1].pid, -1);
    EXPECT_TRUE(report->windows[1].minimized);
}

struct Refused {
    const char* name;
    const char* json;
    bool report;      // a report at all
    std::size_t kept; // windows kept of it
};

class KWinReportRefusal : public ::testing::TestWithParam<Refused> {};

TEST_P(KWinReportRefusal, dropsWhatIsNotAsTheScriptWritesIt)
{
    const auto report = kwinReportFrom(GetParam().json);
    ASSERT_EQ(report.has_value(), GetParam().report);
    if (report) {
        EXPECT_EQ(report->windows.size(), GetParam().kept);
    }
}

INSTANTIATE_TEST_SUITE_P(
    KWinReport, KWinReportRefusal,
    ::testing::Values(Refused{"notJson", "{\"active\":", false, 0}, Refused{"anArray", "[]", false, 0},
                      Refused{"noActiveField", R"({"windows":[]})", false, 0},
                      Refused{"windowsNotAList", R"({"active":"","windows":{}})", false, 0},
                      Refused{"aWindowWithoutItsProcess",
                              R"({"active":"","windows":[{"id":"{a}","resourceClass":"c","resourceName":"n",)"
                              R"("desktopFileName":"","taskbar":true,"minimized":false}]})",
                              true, 0},
                      Refused{"aProcessIdThatIsNotWhole",
                              R"({"active":"","windows":[{"id":"{a}","pid":1.5,"resourceClass":"c","resourceName":"n",)"
                              R"("desktopFileName":"","taskbar":true,"minimized":false}]})",
                              true, 0},
                      Refused{"aFlagOfAnotherType",
                              R"({"active":"","windows":[{"id":"{a}","pid":7,"resourceClass":"c","resourceName":"n",)"
                              R"("desktopFileName":"","taskbar":"yes","minimized":false}]})",
                              true, 0},
                      Refused{"aWindowWithoutAnId",
                              R"({"active":"","windows":[{"id":"","pid":7,"resourceClass":"c","resourceName":"n",)"
                              R"("desktopFileName":"","taskbar":true,"minimized":false}]})",
                              true, 0}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace brelo
