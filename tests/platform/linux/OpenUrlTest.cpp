// Opening an address with an application: the program runs with exactly that one
// argument, no shell in between, nothing inherited beyond standard input and output,
// and its exit is collected.
#include "platform/linux/DetachedLaunch.h"
#include "platform/linux/x11/X11Desktop.h"
#include "tests/platform/linux/Spawned.h"
#include "tests/platform/linux/TempFolder.h"
#include "tests/support/ScopedVariable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace brelo {
namespace {

using test::ScopedVariable;
using test::TempFolder;
using test::waitUntil;
using ::testing::ElementsAre;

struct Record {
    std::int32_t pid = 0;
    std::set<std::string> descriptors;
    std::string token;
    std::vector<std::string> arguments;
};

class OpenUrlTest : public ::testing::Test {
protected:
    // The records written so far.
    std::vector<Record> records() const
    {
        std::vector<Record> result;
        for (const auto& file : std::filesystem::directory_iterator(m_folder.path())) {
            if (file.path().extension() == ".part") {
                continue;
            }
            std::ifstream in(file.path(), std::ios::binary);
            const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::vector<std::string> fields;
            std::istringstream parts(content);
            for (std::string field; std::getline(parts, field, '\0');) {
                fields.push_back(field);
            }
            if (fields.size() < 2) {
                continue;
            }
            Record record;
            record.pid = std::stoi(file.path().filename().string());
            std::istringstream descriptors(fields[0]);
            for (std::string fd; descriptors >> fd;) {
                record.descriptors.insert(fd);
            }
            record.token = fields[1];
            record.arguments.assign(fields.begin() + 2, fields.end());
            result.push_back(std::move(record));
        }
        return result;
    }

    TempFolder m_folder;
    ScopedVariable m_recordFolder{"BRELO_RECORD_FOLDER", m_folder.path().c_str()};
    ScopedVariable m_display{"DISPLAY", nullptr};
    X11Desktop m_desktop{nullptr};
};

TEST_F(OpenUrlTest, theProgramGetsTheAddressAsItsOnlyArgumentAndNothingElse)
{
    const std::string address = "about:blank?a b 'c' \"d\" $(touch pwned) `id` ; | & * \\ ~";
    const ScopedVariable token("DESKTOP_STARTUP_ID", "launcher-token");
    // A descriptor that a careless start would pass on.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);

    m_desktop.openURL(address, BRELO_RECORD_ARGUMENTS);

    ASSERT_TRUE(waitUntil([&] { return records().size() == 1; }));
    const Record record = records().front();
    EXPECT_THAT(record.arguments, ElementsAre(address));
    EXPECT_EQ(record.descriptors, (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(record.token, "no token");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
    // Collected, not left a zombie.
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(record.pid)); }));
    ::close(leaked);
}

TEST_F(OpenUrlTest, anAddressThatLooksLikeAnOptionOrARelativeProgramIsNotRun)
{
    m_desktop.openURL("--help", BRELO_RECORD_ARGUMENTS);
    m_desktop.openURL("about:blank", std::filesystem::path(BRELO_RECORD_ARGUMENTS).filename().string());
    m_desktop.openURL("about:blank", BRELO_RECORD_ARGUMENTS);

    ASSERT_TRUE(waitUntil([&] { return !records().empty(); }));
    const auto written = records();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_THAT(written.front().arguments, ElementsAre("about:blank"));
}

TEST_F(OpenUrlTest, aDesktopEntryRunsItsExecLineWithTheAddressForItsFieldCode)
{
    const std::string address = "about:blank";
    const TempFolder entries;
    const auto file = entries.path() / "browser.desktop";
    // What a wrapper that picks the profile, a Snap or a Flatpak puts in its Exec line.
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Browser\nExec=" << BRELO_RECORD_ARGUMENTS
                        << " --profile-directory=Default %U\n";
    const ScopedVariable token("DESKTOP_STARTUP_ID", "launcher-token");
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);

    m_desktop.openURL(address, file.string());

    ASSERT_TRUE(waitUntil([&] { return records().size() == 1; }));
    const Record record = records().front();
    EXPECT_THAT(record.arguments, ElementsAre("--profile-directory=Default", address));
    EXPECT_EQ(record.descriptors, (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(record.token, "no token");
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(record.pid)); }));
    ::close(leaked);
}

TEST_F(OpenUrlTest, anExecLineWithoutAFieldCodeForAddressesGetsTheAddressAsItsOneArgument)
{
    // GLib would run these without the address, and the browser would open its home page.
    const TempFolder entries;
    const char* fieldCodes[] = {"", " %F", " %f"};
    for (std::size_t i = 0; i < std::size(fieldCodes); ++i) {
        const auto file = entries.path() / ("browser" + std::to_string(i) + ".desktop");
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Browser\nExec=" << BRELO_RECORD_ARGUMENTS
                            << " --profile-directory=Default" << fieldCodes[i] << "\n";
        m_desktop.openURL("about:blank", file.string());
    }
    ASSERT_TRUE(waitUntil([&] { return records().size() == std::size(fieldCodes); }));
    for (const Record& record : records()) {
        EXPECT_THAT(record.arguments, ElementsAre("about:blank"));
    }
}

TEST_F(OpenUrlTest, anEntryStartedByDBusActivationIsNotLaunched)
{
    const TempFolder entries;
    const auto file = entries.path() / "activated.desktop";
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Activated\nDBusActivatable=true\nExec="
                        << BRELO_RECORD_ARGUMENTS << " %U\n";
    EXPECT_EQ(launchEntry(file, "about:blank").error, EPERM);
    EXPECT_TRUE(records().empty());
}

} // namespace
} // namespace brelo
