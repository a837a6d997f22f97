#include "platform/linux/accessible/FocusedToplevel.h"

#include "platform/linux/ProcessInfo.h"

#include <atspi/atspi-constants.h>

#include <fstream>
#include <iterator>
#include <string_view>

namespace brelo {
namespace {

constexpr StateSet activeState = StateSet{1} << static_cast<unsigned>(ATSPI_STATE_ACTIVE);

// The value of the variable in a NUL-separated environment block; nothing without it.
std::optional<std::string_view> variable(std::string_view block, std::string_view name)
{
    while (!block.empty()) {
        const auto end = block.find('\0');
        const std::string_view entry = block.substr(0, end);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    }
    return std::nullopt;
}

bool set(std::optional<std::string_view> value)
{
    return value && !value->empty();
}

bool desktopShellProgram(std::string_view name)
{
    return name == "gnome-shell" || name == "mutter";
}

} // namespace

bool reportsItsFocus(const std::filesystem::path& processFolder)
{
    std::ifstream environFile(processFolder / "environ", std::ios::binary);
    if (!environFile) {
        return false;
    }
    const std::string environ((std::istreambuf_iterator<char>(environFile)), std::istreambuf_iterator<char>());
    if (environ.empty()) {
        // A kernel thread or a process that has ended: nothing to go by.
        return false;
    }
    // The environment it started with: a toolkit told to take X11, or given an X11
    // display alone, draws through Xwayland.
    const auto gdkBackend = variable(environ, "GDK_BACKEND");
    const auto qtPlatform = variable(environ, "QT_QPA_PLATFORM");
    const bool wayland = set(variable(environ, "WAYLAND_DISPLAY")) || set(variable(environ, "WAYLAND_SOCKET"));
    if ((gdkBackend && gdkBackend->starts_with("x11")) || (qtPlatform && qtPlatform->starts_with("xcb")) ||
        (!wayland && set(variable(environ, "DISPLAY")))) {
        return false;
    }
    std::ifstream commFile(processFolder / "comm");
    std::string comm;
    std::getline(commFile, comm);
    const auto program = processExecutable(processFolder);
    return !desktopShellProgram(comm) && !(program && desktopShellProgram(program->filename().string()));
}

FocusedToplevel::FocusedToplevel(std::shared_ptr<AccessibilityBus> bus, Trust trust)
    : m_bus(std::move(bus)), m_trust(std::move(trust))
{}

FocusedToplevel::Trust FocusedToplevel::defaultTrust()
{
    return [](std::int32_t pid) { return pid > 0 && reportsItsFocus(processFolder(pid)); };
}

BusResult<std::optional<std::int32_t>> FocusedToplevel::trusted(const std::string& busName, BusDeadline deadline)
{
    if (const auto known = m_processes.find(busName); known != m_processes.end()) {
        return known->second;
    }
    const auto pid = m_bus->processId(busName, deadline);
    if (const auto* error = std::get_if<BusError>(&pid)) {
        if (*error == BusError::timedOut) {
            return *error;
        }
        return std::optional<std::int32_t>();
    }
    const std::int32_t process = std::get<std::int32_t>(pid);
    std::optional<std::int32_t> result;
    if (m_trust(process)) {
        result = process;
    }
    m_processes.emplace(busName, result);
    return result;
}

FocusedToplevel::Reading FocusedToplevel::read(BusDeadline deadline)
{
    const auto applications = m_bus->applications(deadline);
    if (const auto* error = std::get_if<BusError>(&applications)) {
        // A bus that is slow to answer (its registry starting) is still there.
        return {*error != BusError::unavailable, std::nullopt};
    }
    const auto& roots = std::get<std::vector<AccessibleRef>>(applications);
    // Forget the connections that have left.
    std::erase_if(m_processes, [&roots](const auto& known) {
        return std::none_of(roots.begin(), roots.end(),
                            [&known](const AccessibleRef& root) { return root.busName == known.first; });
    });

    Reading reading{true, std::nullopt};
    int claims = 0;
    for (const auto& root : roots) {
        const auto process = trusted(root.busName, deadline);
        if (std::holds_alternative<BusError>(process)) {
            return {true, std::nullopt};
        }
        const auto pid = std::get<std::optional<std::int32_t>>(process);
        if (!pid) {
            continue;
        }
        const auto toplevels = m_bus->children(root, deadline);
        if (const auto* error = std::get_if<BusError>(&toplevels)) {
            if (*error == BusError::timedOut) {
                return {true, std::nullopt};
            }
            continue; // gone, or not an application that lists its windows
        }
        for (const auto& toplevel : std::get<std::vector<AccessibleRef>>(toplevels)) {
            const auto states = m_bus->states(toplevel, deadline);
            if (const auto* error = std::get_if<BusError>(&states)) {
                if (*error == BusError::timedOut) {
                    return {true, std::nullopt};
                }
                continue;
            }
            if ((std::get<StateSet>(states) & activeState) != 0) {
                if (++claims > 1) {
                    return {true, std::nullopt};
                }
                reading.pid = *pid;
            }
        }
    }
    return reading;
}

std::vector<std::int32_t> FocusedToplevel::processes(BusDeadline deadline)
{
    std::vector<std::int32_t> result;
    const auto applications = m_bus->applications(deadline);
    if (const auto* roots = std::get_if<std::vector<AccessibleRef>>(&applications)) {
        for (const auto& root : *roots) {
            const auto process = trusted(root.busName, deadline);
            if (const auto* pid = std::get_if<std::optional<std::int32_t>>(&process); pid && *pid) {
                result.push_back(**pid);
            }
        }
    }
    return result;
}

} // namespace brelo
