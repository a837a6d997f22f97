// The login item as an XDG autostart entry, against real files in a temporary folder and,
// for the failures real files cannot show to root, a file system in memory. The entry's
// Exec line is read back by GLib's own desktop-entry parser.
#include "platform/linux/XdgAutostart.h"
#include "platform/fake/MemoryFiles.h"
#include "platform/linux/PosixFiles.h"
#include "tests/platform/linux/TempFolder.h"
#include "tests/support/ScopedVariable.h"

#include <gio/gdesktopappinfo.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

namespace brelo {
namespace {

using test::ScopedVariable;
using test::TempFolder;
using Status = LoginItemStatus;

constexpr const char* appId = "app.brelo.client";

std::string slurp(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// Polls the condition until it holds or ten seconds pass.
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> names(const std::filesystem::path& folder)
{
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        result.push_back(entry.path().filename().string());
    }
    std::sort(result.begin(), result.end());
    return result;
}

class XdgAutostartTest : public testing::Test {
protected:
    std::filesystem::path folder() const { return temp.path() / "config" / "autostart"; }
    std::filesystem::path entryFile() const { return folder() / (std::string(appId) + ".desktop"); }
    XdgAutostart autostart(const std::filesystem::path& executable)
    {
        return XdgAutostart(files, folder(), appId, executable);
    }

    TempFolder temp;
    PosixFiles files{temp.path()};
};

TEST_F(XdgAutostartTest, RegistersAnEntryThatStartsTheBinaryAndRemovesIt)
{
    const auto binary = temp.path() / "bin" / "brelo";
    XdgAutostart item = autostart(binary);
    EXPECT_EQ(item.status(), Status::notRegistered);

    ASSERT_EQ(item.registerItem(), 0);
    EXPECT_EQ(item.status(), Status::enabled);
    EXPECT_EQ(slurp(entryFile()),
              "[Desktop Entry]\nType=Application\nName=Brelo\nExec=\"" + binary.string() + "\"\nTerminal=false\n");
    EXPECT_THAT(names(folder()), testing::ElementsAre("app.brelo.client.desktop"));

    ASSERT_EQ(item.unregisterItem(), 0);
    EXPECT_EQ(item.status(), Status::notRegistered);
    EXPECT_FALSE(std::filesystem::exists(entryFile()));
    EXPECT_EQ(item.unregisterItem(), 0) << "nothing to remove is no failure";
}

TEST_F(XdgAutostartTest, QuotesTheExecutableSoThatTheDesktopStartsExactlyIt)
{
    // GLib reads the entry and starts it as a session does; the script writes down the
    // path it was started by. (GLib looks for the program before undoing "%%", so a
    // path with "%" is left to the quoting test below.)
    const char* awkward[] = {
        "My Apps/brelo",
        "dollar $HOME and `backticks`",
        "quote \" and backslash \\ here",
        "tab\there; semicolon & ampersand | pipe ~ tilde * star ? mark # hash (parens) 'single' <>",
        "中文 路径/brelo",
    };
    int count = 0;
    for (const char* name : awkward) {
        const auto binary = temp.path() / "bin" / name;
        const auto started = temp.path() / ("started-" + std::to_string(count++));
        std::filesystem::create_directories(binary.parent_path());
        write(binary, "#!/bin/sh\nprintf %s \"$0\" > '" + started.string() + "'\n");
        std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
        XdgAutostart item = autostart(binary);
        ASSERT_EQ(item.registerItem(), 0) << name;

        std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(
            g_desktop_app_info_new_from_filename(entryFile().c_str()), g_object_unref);
        ASSERT_NE(info, nullptr) << name;
        GError* error = nullptr;
        ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error)) << name;
        ASSERT_TRUE(waitFor([&] { return !slurp(started).empty(); })) << name;
        EXPECT_EQ(slurp(started), binary.string()) << name;
    }
}

TEST_F(XdgAutostartTest, QuotesByTheExecRulesAndThenTheStringRules)
{
    EXPECT_EQ(XdgAutostart::execArgument("/opt/My Apps/brelo"), "\"/opt/My Apps/brelo\"");
    EXPECT_EQ(XdgAutostart::execArgument("/a$b"), "\"/a\\\\$b\"");
    EXPECT_EQ(XdgAutostart::execArgument("/a\\b"), "\"/a\\\\\\\\b\"");
    EXPECT_EQ(XdgAutostart::execArgument("/a\"b"), "\"/a\\\\\"b\"");
    EXPECT_EQ(XdgAutostart::execArgument("/a%b"), "\"/a%%b\"");
    EXPECT_EQ(XdgAutostart::execArgument("/a\nb"), "\"/a\\nb\"");
}

TEST_F(XdgAutostartTest, ReplacesAnEntryTheUserSwitchedOff)
{
    const auto binary = temp.path() / "brelo";
    std::filesystem::create_directories(folder());
    write(entryFile(), "[Desktop Entry]\nType=Application\nExec=/old/brelo\nHidden = true\n");
    XdgAutostart item = autostart(binary);
    EXPECT_EQ(item.status(), Status::notRegistered);

    ASSERT_EQ(item.registerItem(), 0);
    EXPECT_EQ(item.status(), Status::enabled);
    EXPECT_THAT(slurp(entryFile()), testing::HasSubstr("Exec=\"" + binary.string() + "\"\n"));
    EXPECT_THAT(names(folder()), testing::ElementsAre("app.brelo.client.desktop")) << "no temporary file is left";
}

TEST_F(XdgAutostartTest, MapsWhatIsOnDiskToAStatus)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& folder, const std::filesystem::path& entry)> arrange;
        Status status;
    };
    const Case cases[] = {
        {"no folder yet, its parents can be made", [](auto&, auto&) {}, Status::notRegistered},
        {"an empty folder", [](auto& f, auto&) { std::filesystem::create_directories(f); }, Status::notRegistered},
        {"an entry",
         [](auto& f, auto& e) {
             std::filesystem::create_directories(f);
             write(e, "[Desktop Entry]\nExec=\"/usr/bin/brelo\"\n");
         },
         Status::enabled},
        {"an entry that starts another binary, to be written afresh",
         [](auto& f, auto& e) {
             std::filesystem::create_directories(f);
             write(e, "[Desktop Entry]\nExec=\"/opt/old/brelo\"\n");
         },
         Status::notRegistered},
        {"an entry hidden in another group only",
         [](auto& f, auto& e) {
             std::filesystem::create_directories(f);
             write(e, "[Desktop Entry]\nExec=\"/usr/bin/brelo\"\nHidden=false\n[Desktop Action x]\nHidden=true\n");
         },
         Status::enabled},
        {"an entry marked hidden",
         [](auto& f, auto& e) {
             std::filesystem::create_directories(f);
             write(e, "[Desktop Entry]\nHidden=true\r\nExec=brelo\n");
         },
         Status::notRegistered},
        {"a regular file where the folder belongs",
         [](auto& f, auto&) {
             std::filesystem::create_directories(f.parent_path());
             write(f, "");
         },
         Status::notFound},
        {"a regular file where the configuration folder belongs", [](auto& f, auto&) { write(f.parent_path(), ""); },
         Status::notFound},
        {"a folder where the entry belongs", [](auto&, auto& e) { std::filesystem::create_directories(e); },
         Status::notFound},
    };
    for (const Case& c : cases) {
        TempFolder scratch;
        const auto folder = scratch.path() / "config" / "autostart";
        const auto entry = folder / (std::string(appId) + ".desktop");
        c.arrange(folder, entry);
        PosixFiles scratchFiles(scratch.path());
        XdgAutostart item(scratchFiles, folder, appId, "/usr/bin/brelo");
        EXPECT_EQ(item.status(), c.status) << c.name;
        if (c.status == Status::notFound) {
            EXPECT_NE(item.registerItem(), 0) << c.name;
        }
    }
}

TEST(XdgAutostart, WithoutAFolderIsNotFoundAndCannotRegister)
{
    fake::MemoryFiles files;
    XdgAutostart item(files, std::nullopt, appId, "/usr/bin/brelo");
    EXPECT_EQ(item.status(), Status::notFound);
    EXPECT_EQ(item.registerItem(), ENOENT);
}

TEST(XdgAutostart, RefusesAnExecutableThatTheEntryCannotName)
{
    fake::MemoryFiles files;
    const std::filesystem::path folder = "/home/child/.config/autostart";
    EXPECT_EQ(XdgAutostart(files, folder, appId, "brelo").registerItem(), ENOENT) << "a relative path";
    EXPECT_EQ(XdgAutostart(files, folder, appId, "/opt/\xff\xfe/brelo").registerItem(), EILSEQ) << "not UTF-8";
    EXPECT_TRUE(files.entries(folder).empty());
}

TEST(XdgAutostart, AFailedWriteKeepsTheEntryThatWasThere)
{
    const std::filesystem::path folder = "/home/child/.config/autostart";
    const std::filesystem::path entry = folder / "app.brelo.client.desktop";
    fake::MemoryFiles files;
    ASSERT_EQ(files.createDirectories(folder), 0);
    const std::string old = "[Desktop Entry]\nExec=/old/brelo\n";
    files.put(entry, ByteView(reinterpret_cast<const std::uint8_t*>(old.data()), old.size()));
    files.fail(fake::MemoryFiles::Step::rename, EIO);

    XdgAutostart item(files, folder, appId, "/usr/bin/brelo");
    EXPECT_EQ(item.registerItem(), EIO);

    const auto kept = files.content(entry);
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::string(kept->begin(), kept->end()), old);
    EXPECT_THAT(files.entries(folder), testing::ElementsAre("app.brelo.client.desktop"));
}

TEST(XdgAutostart, FindsTheFolderAsTheBaseDirectoryRulesSay)
{
    struct Case {
        const char* config;
        const char* home;
        std::optional<std::filesystem::path> folder;
    };
    const Case cases[] = {
        {"/cfg", "/home/child", "/cfg/autostart"},
        {"relative/cfg", "/home/child", "/home/child/.config/autostart"},
        {nullptr, "/home/child", "/home/child/.config/autostart"},
        {"", "/home/child", "/home/child/.config/autostart"},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "relative", std::nullopt},
    };
    for (const Case& c : cases) {
        const ScopedVariable config("XDG_CONFIG_HOME", c.config);
        const ScopedVariable home("HOME", c.home);
        EXPECT_EQ(XdgAutostart::folderFromEnvironment(), c.folder)
            << (c.config ? c.config : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

TEST(XdgAutostart, NamesThisProcessByItsAbsolutePath)
{
    const auto executable = XdgAutostart::runningExecutable();
    ASSERT_TRUE(executable);
    EXPECT_TRUE(executable->is_absolute());
    EXPECT_EQ(executable->filename(), "test-ui-autostart");
}

} // namespace
} // namespace brelo
