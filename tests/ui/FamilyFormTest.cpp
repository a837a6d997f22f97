// The pairing form: its initial state, the code field's normalising setter and the
// start-at-login switch with its check.
#include "ui/FamilyForm.h"
#include "platform/fake/FakeLoginItems.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>

namespace brelo {
namespace {

using fake::FakeLoginItems;
using Status = LoginItemStatus;

TEST(FamilyForm, StartsWithTheOptionsOnAndLaunchAsThePlatformReports)
{
    for (const Status status : {Status::notRegistered, Status::enabled, Status::requiresApproval, Status::notFound}) {
        FakeLoginItems items(status);
        const FamilyForm form(items);
        EXPECT_FALSE(form.agree());
        EXPECT_TRUE(form.shareOnConnect());
        EXPECT_TRUE(form.launchOnConnect());
        EXPECT_EQ(form.code(), "");
        EXPECT_FALSE(form.confirm());
        EXPECT_FALSE(form.showingTest());
        EXPECT_FALSE(form.loginError());
        EXPECT_EQ(form.launch(), status == Status::enabled) << static_cast<int>(status);
        EXPECT_EQ(items.statusReads(), 1);
    }
}

TEST(FamilyForm, KeepsOnlyTheDigitsOfARecognisedCodeAndOtherTextAsTyped)
{
    struct Case {
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {"123 456", "123456"},
        {"１２３－４５６", "123456"},
        {"你的设备码是 482913，10 分钟内有效", "482913"},
        {"12 3", "12 3"},
        {"abc123456", "abc123456"},
        {"111 111 和 222 222", "111 111 和 222 222"},
        {"", ""},
    };
    FakeLoginItems items;
    FamilyForm form(items);
    for (const Case& c : cases) {
        form.editCode(c.typed);
        EXPECT_EQ(form.code(), c.kept) << c.typed;
    }
}

TEST(FamilyForm, NotifiesOnEveryAssignment)
{
    FakeLoginItems items;
    FamilyForm form(items);
    int changes = 0;
    const auto subscription = form.subscribe([&] { ++changes; });
    form.setAgree(true);
    form.editCode("1");
    form.setShowingTest(true);
    EXPECT_EQ(changes, 3);
}

struct LaunchCase {
    std::string name;
    Status before;
    bool on;
    std::optional<Status> afterCall; // what a successful call leaves; the fake's default otherwise
    int callError;
    int registers;
    int unregisters;
    bool launch;
    bool loginError;
};

void PrintTo(const LaunchCase& c, std::ostream* out)
{
    *out << c.name;
}

class FamilyFormLaunch : public testing::TestWithParam<LaunchCase> {};

TEST_P(FamilyFormLaunch, CallsTheServiceOnlyWhenNeededAndChecksTheOutcome)
{
    const LaunchCase& c = GetParam();
    FakeLoginItems items(c.before);
    if (c.afterCall) {
        items.statusAfterRegister(*c.afterCall);
        items.statusAfterUnregister(*c.afterCall);
    }
    items.failRegister(c.callError);
    items.failUnregister(c.callError);
    FamilyForm form(items);

    form.setLaunch(c.on);

    EXPECT_EQ(items.registers(), c.registers);
    EXPECT_EQ(items.unregisters(), c.unregisters);
    EXPECT_EQ(form.launch(), c.launch);
    EXPECT_EQ(form.loginError(), c.loginError);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, FamilyFormLaunch,
    testing::Values(
        LaunchCase{"onFromNotRegisteredRegisters", Status::notRegistered, true, {}, 0, 1, 0, true, false},
        LaunchCase{"onWhileEnabledMakesNoCall", Status::enabled, true, {}, 0, 0, 0, true, false},
        LaunchCase{"onWhileWaitingForApprovalIsAnError", Status::requiresApproval, true, {}, 0, 0, 0, false, true},
        LaunchCase{"onWithoutServiceIsAnError", Status::notFound, true, {}, 0, 0, 0, false, true},
        LaunchCase{"onRegisteredButStillNotEnabledIsAnError", Status::notRegistered, true, Status::notRegistered, 0, 1,
                   0, false, true},
        LaunchCase{"onRegisteredButWaitingForApprovalIsAnError", Status::notRegistered, true, Status::requiresApproval,
                   0, 1, 0, false, true},
        LaunchCase{"onWhoseRegisterFailsIsAnError", Status::notRegistered, true, {}, EACCES, 1, 0, false, true},
        LaunchCase{"offWhileNotRegisteredMakesNoCall", Status::notRegistered, false, {}, 0, 0, 0, false, false},
        LaunchCase{"offWithoutServiceMakesNoCall", Status::notFound, false, {}, 0, 0, 0, false, false},
        LaunchCase{"offFromEnabledUnregisters", Status::enabled, false, {}, 0, 0, 1, false, false},
        LaunchCase{"offWhileWaitingForApprovalUnregisters", Status::requiresApproval, false, {}, 0, 0, 1, false, false},
        LaunchCase{"offWhoseUnregisterFailsIsAnError", Status::enabled, false, {}, EIO, 0, 1, true, true},
        LaunchCase{"offUnregisteredButStillEnabledIsAnError", Status::enabled, false, Status::enabled, 0, 0, 1, true,
                   true}),
    [](const testing::TestParamInfo<LaunchCase>& param) { return param.param.name; });

} // namespace
} // namespace brelo
