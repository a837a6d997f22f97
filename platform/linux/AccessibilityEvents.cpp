#include "platform/linux/AccessibilityEvents.h"

#include <atspi/atspi-constants.h>

#include <array>
#include <atomic>
#include <string_view>

namespace brelo {
namespace {

constexpr const char* busDaemon = "org.freedesktop.DBus";
constexpr const char* busDaemonPath = "/org/freedesktop/DBus";

// What a browser announces when its front tab may have changed: its window takes the
// front tab's title as its name (a tab switch, a navigation, a new title), a new page is
// done loading (a navigation to a page of the same title), or another of its windows
// comes forward. Chromium and Firefox both announce all three.
constexpr std::array<const char*, 4> announced{"object:property-change:accessible-name", "document:load-complete",
                                               "window:activate", "window:deactivate"};

// Sends a request whose answer is not wanted: GDBus marks it so and sends no reply our way.
void tell(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
          const char* method, GVariant* parameters)
{
    g_dbus_connection_call(connection, destination, path, interface, method, parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void addRule(GDBusConnection* connection, const std::string& rule)
{
    tell(connection, busDaemon, busDaemonPath, busDaemon, "AddMatch", g_variant_new("(s)", rule.c_str()));
}

void removeRule(GDBusConnection* connection, const std::string& rule)
{
    tell(connection, busDaemon, busDaemonPath, busDaemon, "RemoveMatch", g_variant_new("(s)", rule.c_str()));
}

// Names and paths are checked before they go into a rule, so none can carry a quote.
std::vector<std::string> applicationRules(const std::string& busName)
{
    const std::string from = "type='signal',sender='" + busName + "',";
    return {from + "interface='org.a11y.atspi.Event.Document',member='LoadComplete'",
            from + "interface='org.a11y.atspi.Event.Window',member='Activate'",
            from + "interface='org.a11y.atspi.Event.Window',member='Deactivate'",
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
            "arg0='" +
                busName + "'"};
}

std::string windowRule(const std::string& busName, const std::string& windowPath)
{
    return "type='signal',sender='" + busName +
           "',interface='org.a11y.atspi.Event.Object',member='PropertyChange',path='" + windowPath +
           "',arg0='accessible-name'";
}

} // namespace

struct AccessibilityEvents::Watched {
    std::mutex mutex;
    std::string busName;
    std::atomic<std::uint64_t> changes{0};

    // Whether the signal comes from the application followed, or says it left the bus.
    bool concerns(GDBusMessage* message)
    {
        const gchar* sender = g_dbus_message_get_sender(message);
        const gchar* member = g_dbus_message_get_member(message);
        const std::lock_guard lock(mutex);
        if (busName.empty() || sender == nullptr) {
            return false;
        }
        if (busName == sender) {
            return true;
        }
        GVariant* body = g_dbus_message_get_body(message);
        if (std::string_view(sender) != busDaemon || member == nullptr ||
            std::string_view(member) != "NameOwnerChanged" || body == nullptr ||
            g_variant_is_of_type(body, reinterpret_cast<const GVariantType*>("(sss)")) == FALSE) {
            return false;
        }
        const gchar* name = nullptr;
        g_variant_get_child(body, 0, "&s", &name);
        return busName == name;
    }
};

namespace {

GDBusMessage* countEvent(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
{
    auto& watched = **static_cast<std::shared_ptr<AccessibilityEvents::Watched>*>(data);
    if (incoming != FALSE && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL &&
        watched.concerns(message)) {
        watched.changes.fetch_add(1, std::memory_order_relaxed);
    }
    return message;
}

// GDBus may still run the filter after it was removed; it lets go of its share here.
void releaseWatched(gpointer data)
{
    delete static_cast<std::shared_ptr<AccessibilityEvents::Watched>*>(data);
}

} // namespace

AccessibilityEvents::AccessibilityEvents() : m_watched(std::make_shared<Watched>()) {}

AccessibilityEvents::~AccessibilityEvents()
{
    stop();
}

bool AccessibilityEvents::follow(const std::shared_ptr<GDBusConnection>& connection, const std::string& busName,
                                 const std::string& windowPath)
{
    if (!connection || g_dbus_is_name(busName.c_str()) == FALSE ||
        g_variant_is_object_path(windowPath.c_str()) == FALSE) {
        return false;
    }
    const std::lock_guard lock(m_mutex);
    if (connection != m_connection) {
        stopLocked();
        m_connection = connection;
        m_filter = g_dbus_connection_add_filter(connection.get(), countEvent, new std::shared_ptr<Watched>(m_watched),
                                                releaseWatched);
    }
    GDBusConnection* bus = m_connection.get();
    if (busName != m_busName) {
        removeApplicationRules();
        {
            const std::lock_guard watching(m_watched->mutex);
            m_watched->busName = busName;
        }
        m_busName = busName;
        m_applicationRules = applicationRules(busName);
        // The rules go first: the bus then delivers every event announced from here on.
        for (const std::string& rule : m_applicationRules) {
            addRule(bus, rule);
        }
        for (const char* event : announced) {
            tell(bus, ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_REGISTRY, ATSPI_DBUS_INTERFACE_REGISTRY,
                 "RegisterEvent", g_variant_new("(s@ass)", event, g_variant_new_strv(nullptr, 0), busName.c_str()));
        }
    }
    if (windowPath != m_windowPath) {
        if (!m_windowRule.empty()) {
            removeRule(bus, m_windowRule);
        }
        m_windowPath = windowPath;
        m_windowRule = windowRule(busName, windowPath);
        addRule(bus, m_windowRule);
    }
    return true;
}

void AccessibilityEvents::stop()
{
    const std::lock_guard lock(m_mutex);
    stopLocked();
}

void AccessibilityEvents::stopLocked()
{
    if (!m_connection) {
        return;
    }
    removeApplicationRules();
    g_dbus_connection_remove_filter(m_connection.get(), m_filter);
    m_filter = 0;
    m_connection.reset();
    // What was read while following may be out of date by now.
    m_watched->changes.fetch_add(1, std::memory_order_relaxed);
}

void AccessibilityEvents::removeApplicationRules()
{
    GDBusConnection* bus = m_connection.get();
    if (!m_windowRule.empty()) {
        removeRule(bus, m_windowRule);
        m_windowRule.clear();
    }
    m_windowPath.clear();
    if (m_busName.empty()) {
        return;
    }
    for (const std::string& rule : m_applicationRules) {
        removeRule(bus, rule);
    }
    m_applicationRules.clear();
    for (const char* event : announced) {
        tell(bus, ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_REGISTRY, ATSPI_DBUS_INTERFACE_REGISTRY, "DeregisterEvent",
             g_variant_new("(s)", event));
    }
    m_busName.clear();
    const std::lock_guard watching(m_watched->mutex);
    m_watched->busName.clear();
}

bool AccessibilityEvents::follows(const GDBusConnection* connection, const AccessibleRef& window)
{
    const std::lock_guard lock(m_mutex);
    return connection != nullptr && m_connection.get() == connection && !m_busName.empty() &&
           m_busName == window.busName && m_windowPath == window.path &&
           g_dbus_connection_is_closed(m_connection.get()) == FALSE;
}

std::uint64_t AccessibilityEvents::changes() const
{
    return m_watched->changes.load(std::memory_order_relaxed);
}

} // namespace brelo
