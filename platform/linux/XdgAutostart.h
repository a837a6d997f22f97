#pragma once
// The login item as an XDG autostart entry: the file <appId>.desktop in
// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart), which the desktop session
// starts at login. Its Exec line names the running binary by absolute path.
//
// Status mapping (on Linux nothing waits for approval, so requiresApproval never comes):
// - the entry is there and readable, starts this binary and is not marked Hidden=true:
//   enabled;
// - no entry, one marked Hidden=true (the user switched it off) or one that starts
//   another binary, while the folder exists or can be made: notRegistered;
// - no configuration folder can be named (neither variable set), or the entry or its
//   folder cannot be read (a file in the folder's place, no permission): notFound.
#include "platform/Files.h"
#include "platform/LoginItems.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brelo {

class XdgAutostart final : public LoginItems {
public:
    // `folder` is the autostart folder, none when the environment names none;
    // `executable` the absolute path that the entry starts.
    XdgAutostart(Files& files, std::optional<std::filesystem::path> folder, std::string appId,
                 std::filesystem::path executable);

    // $XDG_CONFIG_HOME/autostart when that variable is an absolute path, else
    // $HOME/.config/autostart when HOME is one, else none.
    static std::optional<std::filesystem::path> folderFromEnvironment();
    // This process's binary, through /proc/self/exe; none when it cannot be read.
    static std::optional<std::filesystem::path> runningExecutable();

    LoginItemStatus status() override;
    // Writes the entry atomically; EILSEQ for an executable path that is not UTF-8,
    // ENOENT without a folder or without an absolute executable path.
    int registerItem() override;
    // Removes the entry; success also when there was none.
    int unregisterItem() override;

    // The entry's text for this executable.
    static std::string entry(const std::filesystem::path& executable);
    // One argument of an Exec line, quoted by the Desktop Entry rules and escaped as a
    // string value of the file.
    static std::string execArgument(const std::string& argument);

private:
    std::optional<std::filesystem::path> file() const;

    Files& m_files;
    std::optional<std::filesystem::path> m_folder;
    std::string m_appId;
    std::filesystem::path m_executable;
};

} // namespace brelo
