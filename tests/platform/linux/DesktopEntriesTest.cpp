// Desktop entries from temporary data folders, through GIO's parser.
#include "platform/linux/DesktopEntries.h"
#include "tests/platform/linux/TempFolder.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace brelo {
namespace {

using test::ScopedVariable;
using test::TempFolder;

class DesktopEntriesTest : public ::testing::Test {
protected:
    DesktopEntriesTest()
    {
        std::filesystem::create_directories(home());
        std::filesystem::create_directories(system());
    }

    std::filesystem::path home() const { return m_folder.path() / "home/applications"; }
    std::filesystem::path system() const { return m_folder.path() / "system/applications"; }

    static void write(const std::filesystem::path& file, const std::string& fields)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "[Desktop Entry]\nType=Application\n" << fields;
    }

    TempFolder m_folder;
    ScopedVariable m_dataHome{"XDG_DATA_HOME", (m_folder.path() / "home").c_str()};
    ScopedVariable m_dataDirs{"XDG_DATA_DIRS", (m_folder.path() / "system").c_str()};
    ScopedVariable m_lang{"LANG", "C"};
    ScopedVariable m_language{"LANGUAGE", nullptr};
    ScopedVariable m_all{"LC_ALL", nullptr};
    ScopedVariable m_messages{"LC_MESSAGES", nullptr};
};

TEST_F(DesktopEntriesTest, theDataHomeHidesTheSystemEntryOfTheSameId)
{
    write(home() / "org.example.Shown.desktop", "Name=Home\nExec=true\n");
    write(system() / "org.example.Shown.desktop", "Name=System\nExec=true\n");
    write(home() / "org.example.Removed.desktop", "Name=Gone\nExec=true\nHidden=true\n");
    write(system() / "org.example.Removed.desktop", "Name=System\nExec=true\n");
    DesktopEntries entries;

    const auto shown = entries.byId("org.example.Shown");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->name, "Home");
    EXPECT_FALSE(entries.byId("org.example.Removed"));
}

TEST_F(DesktopEntriesTest, findsEntriesByIdClassAndNameInAnyCase)
{
    write(system() / "vendor/tool.desktop", "Name=Tool\nExec=true\n");
    write(system() / "org.example.Editor.desktop", "Name=Editor\nExec=true\nStartupWMClass=EditorWindow\n");
    write(system() / "missing.desktop", "Name=Missing\nExec=true\nTryExec=/nonexistent/missing\n");
    write(system() / "gone.desktop", "Name=Gone\nExec=/nonexistent/gone %u\n");
    write(system() / "note.desktop", "Type=Link\nName=Note\nURL=https://example.org/\n");
    DesktopEntries entries;

    // Below a subfolder, the id joins the path with '-'.
    EXPECT_TRUE(entries.byId("vendor-tool"));
    EXPECT_EQ(entries.byStartupWmClass("EditorWindow").value_or(DesktopEntries::Entry{}).id, "org.example.Editor");
    EXPECT_FALSE(entries.byStartupWmClass("editorwindow"));
    EXPECT_EQ(entries.byIdIgnoringCase("ORG.EXAMPLE.editor").value_or(DesktopEntries::Entry{}).id,
              "org.example.Editor");
    // Not installed, or not an application.
    EXPECT_FALSE(entries.byId("missing"));
    EXPECT_FALSE(entries.byId("gone"));
    EXPECT_FALSE(entries.byId("note"));
}

TEST_F(DesktopEntriesTest, theProgramIsTryExecElseExecFoundOnPath)
{
    write(system() / "tried.desktop", "Name=Tried\nTryExec=true\nExec=sh -c 'exit 0'\n");
    write(system() / "plain.desktop", "Name=Plain\nExec=sh -c 'exit 0'\n");
    DesktopEntries entries;

    const auto tried = entries.byId("tried");
    ASSERT_TRUE(tried && tried->program);
    EXPECT_TRUE(tried->program->is_absolute());
    EXPECT_EQ(tried->program->filename(), "true");
    const auto plain = entries.byId("plain");
    ASSERT_TRUE(plain && plain->program);
    EXPECT_EQ(plain->program->filename(), "sh");
}

TEST_F(DesktopEntriesTest, anEntryInstalledLaterIsFoundWhenALookupMisses)
{
    write(system() / "early.desktop", "Name=Early\nExec=true\n");
    // Far in the past, so the install below certainly changes the folder's time.
    std::filesystem::last_write_time(system(), std::filesystem::last_write_time(system()) - std::chrono::hours(1));
    DesktopEntries entries;
    ASSERT_TRUE(entries.byId("early"));
    EXPECT_FALSE(entries.byId("late"));

    write(system() / "late.desktop", "Name=Late\nExec=true\n");

    EXPECT_TRUE(entries.byId("late"));
}

struct LocaleCase {
    const char* name;
    const char* lang;
    const char* messages;
    const char* all;
    const char* expected;
};

class DesktopEntryNameTest : public DesktopEntriesTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(DesktopEntryNameTest, theNameIsInTheUsersLanguageWhereTheEntryHasIt)
{
    write(system() / "named.desktop",
          "Name=Named\nName[de]=Benannt\nName[fr_FR]=Nommé\nName[zh_CN]=已命名\nExec=true\n");
    const ScopedVariable lang("LANG", GetParam().lang);
    const ScopedVariable messages("LC_MESSAGES", GetParam().messages);
    const ScopedVariable all("LC_ALL", GetParam().all);
    DesktopEntries entries;

    const auto entry = entries.byId("named");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    EachLocale, DesktopEntryNameTest,
    ::testing::Values(LocaleCase{"LanguageOfLang", "de_DE.UTF-8", nullptr, nullptr, "Benannt"},
                      LocaleCase{"LanguageAndCountry", "fr_FR.UTF-8", nullptr, nullptr, "Nommé"},
                      LocaleCase{"MessagesBeforeLang", "de_DE.UTF-8", "zh_CN.UTF-8", nullptr, "已命名"},
                      LocaleCase{"AllBeforeMessages", "de_DE.UTF-8", "zh_CN.UTF-8", "fr_FR.UTF-8", "Nommé"},
                      LocaleCase{"LanguageWithoutName", "ja_JP.UTF-8", nullptr, nullptr, "Named"},
                      LocaleCase{"PlainC", "C", nullptr, nullptr, "Named"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace brelo
