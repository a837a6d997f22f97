#include "platform/linux/wlroots/WlrootsWindows.h"

#include "platform/linux/ClockSeconds.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

namespace brelo {
namespace {

// Windows are forgotten once closed, and all at once past this many.
constexpr std::size_t knownLimit = 256;
// sway's workspace that holds the scratchpad.
constexpr std::string_view scratchpad = "__i3_scratch";

// The class an application's windows are known by: a Wayland window's app_id, an X11
// window's WM_CLASS class, which is what wlroots gives as the app_id of an Xwayland one.
WindowOwner ownerOf(std::string_view windowClass)
{
    WindowOwner owner;
    owner.windowClass = windowClass;
    return owner;
}

std::string textAt(const nlohmann::json& node, const char* key)
{
    const auto found = node.find(key);
    return found != node.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The class of a window node of sway's tree; nothing for a container.
std::optional<std::string> swayWindowClass(const nlohmann::json& node)
{
    if (!node.contains("pid")) {
        return std::nullopt;
    }
    if (auto appId = textAt(node, "app_id"); !appId.empty()) {
        return appId;
    }
    const auto properties = node.find("window_properties");
    if (properties != node.end() && properties->is_object()) {
        return textAt(*properties, "class");
    }
    return std::nullopt;
}

template <class Visit>
void visitWindows(const nlohmann::json& node, const Visit& visit)
{
    if (!node.is_object()) {
        return;
    }
    if (textAt(node, "type") == "workspace" && textAt(node, "name") == scratchpad) {
        return;
    }
    const auto id = node.find("id");
    if (const auto windowClass = swayWindowClass(node); windowClass && id != node.end() && id->is_number_integer()) {
        visit(id->get<std::int64_t>(), *windowClass);
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        const auto found = node.find(children);
        if (found != node.end() && found->is_array()) {
            for (const auto& child : *found) {
                visitWindows(child, visit);
            }
        }
    }
}

} // namespace

std::unique_ptr<WlrootsWindows> WlrootsWindows::open(std::unique_ptr<WaylandConnection> connection,
                                                     std::unique_ptr<SwayIpc> sway)
{
    if (!connection) {
        return nullptr;
    }
    auto toplevels = ForeignToplevels::open(*connection);
    if (!toplevels) {
        return nullptr;
    }
    return std::unique_ptr<WlrootsWindows>(
        new WlrootsWindows(std::move(connection), std::move(toplevels), std::move(sway)));
}

WlrootsWindows::WlrootsWindows(std::unique_ptr<WaylandConnection> connection,
                               std::unique_ptr<ForeignToplevels> toplevels, std::unique_ptr<SwayIpc> sway)
    : m_connection(std::move(connection)), m_toplevels(std::move(toplevels)), m_idle(WaylandIdle::open(*m_connection)),
      m_sway(std::move(sway))
{
    m_toplevels->onChanged([this] { changed(); });
    m_connection->onLost([this] { changed(); });
}

void WlrootsWindows::changed()
{
    const auto present = m_toplevels->toplevels();
    std::erase_if(m_known, [&present](const auto& known) {
        return std::none_of(present.begin(), present.end(),
                            [&](const Toplevel& toplevel) { return toplevel.id == known.first; });
    });
    if (m_ownWanted > 0.0 && (m_ownWanted < clockSeconds(CLOCK_MONOTONIC) || activateOwnNow())) {
        m_ownWanted = 0.0;
    }
    if (m_onChanged) {
        m_onChanged();
    }
}

const AppIdentity& WlrootsWindows::identityOf(const Toplevel& toplevel)
{
    auto found = m_known.find(toplevel.id);
    if (found == m_known.end() || found->second.appId != toplevel.appId) {
        if (m_known.size() >= knownLimit) {
            m_known.clear();
        }
        found = m_known
                    .insert_or_assign(toplevel.id,
                                      Known{toplevel.appId, identifyApplication(ownerOf(toplevel.appId), m_entries)})
                    .first;
    }
    return found->second.identity;
}

const AppIdentity* WlrootsWindows::frontApplication()
{
    const Toplevel* front = m_toplevels->front();
    if (front == nullptr) {
        return nullptr;
    }
    return &identityOf(*front);
}

std::vector<std::pair<Toplevel, AppIdentity>> WlrootsWindows::listed()
{
    std::vector<std::pair<Toplevel, AppIdentity>> result;
    for (const Toplevel& toplevel : m_toplevels->toplevels()) {
        result.emplace_back(toplevel, identityOf(toplevel));
    }
    return result;
}

std::vector<std::int64_t> WlrootsWindows::swayWindows(const AppIdentity& application)
{
    std::vector<std::int64_t> result;
    const auto tree = m_sway->tree();
    if (!tree) {
        return result;
    }
    visitWindows(*tree, [&](std::int64_t id, const std::string& windowClass) {
        if (identifyApplication(ownerOf(windowClass), m_entries).sameApplication(application)) {
            result.push_back(id);
        }
    });
    return result;
}

void WlrootsWindows::hide(const AppIdentity& application)
{
    if (m_sway) {
        // sway's windows are named by number only: nothing from a window reaches the
        // command.
        std::string commands;
        for (const std::int64_t id : swayWindows(application)) {
            commands += (commands.empty() ? "" : "; ") + ("[con_id=" + std::to_string(id) + "] move scratchpad");
        }
        if (!commands.empty()) {
            m_sway->run(commands);
        }
        return;
    }
    for (const auto& [toplevel, identity] : listed()) {
        if (identity.sameApplication(application) && !toplevel.minimized) {
            m_toplevels->minimize(toplevel.id);
        }
    }
}

void WlrootsWindows::activateOwn()
{
    m_ownWanted = activateOwnNow() ? 0.0 : clockSeconds(CLOCK_MONOTONIC) + ownWindowWait;
}

bool WlrootsWindows::activateOwnNow()
{
    const std::string own = ownAppId();
    bool found = false;
    for (const Toplevel& toplevel : m_toplevels->toplevels()) {
        if (toplevel.appId == own) {
            m_toplevels->activate(toplevel.id);
            found = true;
        }
    }
    return found;
}

std::optional<double> WlrootsWindows::secondsSinceLastInput() const
{
    return m_idle ? m_idle->secondsSinceLastInput() : std::nullopt;
}

std::string WlrootsWindows::ownAppId()
{
    // As Qt's Wayland plugin names its windows: the desktop entry, else the program.
    QString name = QGuiApplication::desktopFileName();
    if (name.endsWith(QLatin1String(".desktop"))) {
        name.chop(8);
    }
    if (name.isEmpty()) {
        name = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    }
    return name.toStdString();
}

} // namespace brelo
