#include "platform/linux/kwin/KWinWindows.h"

#include <algorithm>

namespace brelo {
namespace {

// Windows are forgotten once a report no longer has them, and all at once past this many.
constexpr std::size_t knownLimit = 256;

} // namespace

KWinWindows::KWinWindows(std::unique_ptr<KWinScript> script) : m_script(std::move(script))
{
    m_script->onReport([this] {
        const auto& report = m_script->report();
        std::erase_if(m_known, [&report](const auto& known) {
            return !report || std::none_of(report->windows.begin(), report->windows.end(),
                                           [&](const KWinWindow& window) { return window.id == known.first; });
        });
        if (m_reported) {
            m_reported();
        }
    });
}

const AppIdentity& KWinWindows::identityOf(const KWinWindow& window)
{
    auto found = m_known.find(window.id);
    if (found == m_known.end() || found->second.window != window) {
        if (m_known.size() >= knownLimit) {
            m_known.clear();
        }
        WindowOwner owner;
        owner.pid = window.pid;
        owner.instance = window.resourceName;
        owner.windowClass = window.resourceClass;
        // KWin names an entry after a Wayland window's app_id whether or not one exists;
        // only an entry that exists says more than the class does.
        if (!window.desktopFileName.empty() && m_entries.byId(window.desktopFileName)) {
            owner.desktopEntryId = window.desktopFileName;
        }
        found = m_known.insert_or_assign(window.id, Known{window, identifyApplication(owner, m_entries)}).first;
    }
    return found->second.identity;
}

const AppIdentity* KWinWindows::frontApplication()
{
    const auto& report = m_script->report();
    if (!report || report->active.empty()) {
        return nullptr;
    }
    for (const KWinWindow& window : report->windows) {
        if (window.id == report->active) {
            return &identityOf(window);
        }
    }
    return nullptr;
}

std::optional<std::vector<std::pair<KWinWindow, AppIdentity>>> KWinWindows::listed()
{
    const auto& report = m_script->report();
    if (!report) {
        return std::nullopt;
    }
    std::vector<std::pair<KWinWindow, AppIdentity>> result;
    result.reserve(report->windows.size());
    for (const KWinWindow& window : report->windows) {
        result.emplace_back(window, identityOf(window));
    }
    return result;
}

void KWinWindows::minimize(const AppIdentity& application)
{
    const auto windows = listed();
    if (!windows) {
        return;
    }
    std::vector<std::string> ids;
    for (const auto& [window, identity] : *windows) {
        if (identity.sameApplication(application) && !window.minimized) {
            ids.push_back(window.id);
        }
    }
    m_script->minimize(ids);
}

} // namespace brelo
