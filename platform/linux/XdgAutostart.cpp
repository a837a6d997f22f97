#include "platform/linux/XdgAutostart.h"

#include <unicode/utf8.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace brelo {
namespace {

bool isUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    if (std::cmp_not_equal(length, text.size())) {
        return false;
    }
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0) {
            return false;
        }
    }
    return true;
}

std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The value of a key in the entry's own group, none when the group does not set it.
std::optional<std::string_view> entryValue(std::string_view text, std::string_view key)
{
    bool inEntryGroup = false;
    std::optional<std::string_view> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.starts_with('[')) {
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inEntryGroup || equals == std::string_view::npos) {
            continue;
        }
        if (trim(line.substr(0, equals)) == key) {
            found = trim(line.substr(equals + 1));
        }
    }
    return found;
}

std::optional<std::filesystem::path> absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

} // namespace

XdgAutostart::XdgAutostart(Files& files, std::optional<std::filesystem::path> folder, std::string appId,
                           std::filesystem::path executable)
    : m_files(files), m_folder(std::move(folder)), m_appId(std::move(appId)), m_executable(std::move(executable))
{}

std::optional<std::filesystem::path> XdgAutostart::folderFromEnvironment()
{
    if (auto config = absoluteVariable("XDG_CONFIG_HOME")) {
        return *config / "autostart";
    }
    if (auto home = absoluteVariable("HOME")) {
        return *home / ".config" / "autostart";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> XdgAutostart::runningExecutable()
{
    std::string target(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    return std::filesystem::path(target);
}

std::optional<std::filesystem::path> XdgAutostart::file() const
{
    if (!m_folder) {
        return std::nullopt;
    }
    return *m_folder / (m_appId + ".desktop");
}

LoginItemStatus XdgAutostart::status()
{
    const auto entryFile = file();
    if (!entryFile) {
        return LoginItemStatus::notFound;
    }
    Bytes content;
    const int entryError = m_files.read(*entryFile, content);
    if (entryError == 0) {
        const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
        // Hidden=true: the user (or a settings tool) switched the entry off without
        // deleting it. An entry that starts another binary (an older build, a moved
        // copy) does not open this one: registering writes it afresh.
        if (entryValue(text, "Hidden") == "true" || entryValue(text, "Exec") != execArgument(m_executable.native())) {
            return LoginItemStatus::notRegistered;
        }
        return LoginItemStatus::enabled;
    }
    if (entryError != ENOENT) {
        return LoginItemStatus::notFound;
    }
    // No entry: registering works where the folder is a folder or can still be made.
    Bytes ignored;
    const int folderError = m_files.read(*m_folder, ignored);
    return folderError == EISDIR || folderError == ENOENT ? LoginItemStatus::notRegistered : LoginItemStatus::notFound;
}

int XdgAutostart::registerItem()
{
    const auto entryFile = file();
    if (!entryFile) {
        return ENOENT;
    }
    if (!m_executable.is_absolute()) {
        return ENOENT;
    }
    if (!isUtf8(m_executable.native())) {
        return EILSEQ;
    }
    if (const int error = m_files.createDirectories(*m_folder)) {
        return error;
    }
    const std::string text = entry(m_executable);
    return m_files.writeAtomically(*entryFile,
                                   ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

int XdgAutostart::unregisterItem()
{
    const auto entryFile = file();
    if (!entryFile) {
        return ENOENT;
    }
    const int error = m_files.remove(*entryFile);
    return error == ENOENT ? 0 : error;
}

std::string XdgAutostart::entry(const std::filesystem::path& executable)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Brelo\n"
           "Exec=" +
           execArgument(executable.native()) +
           "\n"
           "Terminal=false\n";
}

std::string XdgAutostart::execArgument(const std::string& argument)
{
    // First the Exec rules: the whole argument in double quotes, a backslash before each
    // double quote, backtick, dollar sign and backslash, and % doubled so that it is no
    // field code.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    // Then the rules of every string value, which readers undo first.
    std::string escaped;
    for (const char c : quoted) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace brelo
