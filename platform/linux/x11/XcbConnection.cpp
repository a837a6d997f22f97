#include "platform/linux/x11/XcbConnection.h"

#include "platform/linux/ClockSeconds.h"

#include <xcb/res.h>
#include <xcb/screensaver.h>
#include <xcb/sync.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace brelo {
namespace {

// Enough for any class name or application id; longer values are cut, not refused.
constexpr std::uint32_t textLength = 256; // in 32-bit units
constexpr std::uint32_t atomListLength = 64;

using PropertyReply = XcbReply<xcb_get_property_reply_t>;

// The input counts as left alone after this long without any, in milliseconds: the
// controller counts whole seconds.
constexpr std::int32_t idleResolution = 1000;

// The named counter among the server's system counters. The list is read from its bytes:
// libxcb's iterator takes each entry's fixed part as 16 bytes, where the protocol has 14,
// and so misreads every name.
std::optional<xcb_sync_counter_t> systemCounter(const xcb_sync_list_system_counters_reply_t* reply,
                                                std::string_view wanted)
{
    const auto* at = reinterpret_cast<const std::uint8_t*>(reply + 1);
    const auto* end = reinterpret_cast<const std::uint8_t*>(reply) + 32 + std::size_t{reply->length} * 4;
    constexpr std::size_t fixed = 14; // counter, resolution, name length
    for (std::uint32_t i = 0; i < reply->counters_len && end - at >= static_cast<std::ptrdiff_t>(fixed); ++i) {
        xcb_sync_counter_t counter = 0;
        std::uint16_t nameLength = 0;
        std::memcpy(&counter, at, sizeof counter);
        std::memcpy(&nameLength, at + 12, sizeof nameLength);
        if (end - at - static_cast<std::ptrdiff_t>(fixed) < nameLength) {
            break;
        }
        if (std::string_view(reinterpret_cast<const char*>(at + fixed), nameLength) == wanted) {
            return counter;
        }
        at += (fixed + nameLength + 3) / 4 * 4;
    }
    return std::nullopt;
}

std::int64_t syncValue(const xcb_sync_int64_t& value)
{
    return (static_cast<std::int64_t>(value.hi) << 32) | value.lo;
}

// The values of a 32-bit property of the given type; empty for anything else.
std::vector<std::uint32_t> values32(const xcb_get_property_reply_t* reply, xcb_atom_t type)
{
    if (reply == nullptr || reply->type != type || reply->format != 32) {
        return {};
    }
    const auto* begin = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / sizeof(std::uint32_t);
    return {begin, begin + count};
}

std::string text8(const xcb_get_property_reply_t* reply, xcb_atom_t type)
{
    if (reply == nullptr || reply->type != type || reply->format != 8) {
        return {};
    }
    const auto* begin = static_cast<const char*>(xcb_get_property_value(reply));
    std::string value(begin, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    // Some clients count the terminating zero as part of the value.
    value.erase(std::find(value.begin(), value.end(), '\0'), value.end());
    return value;
}

// WM_CLASS as xcb-icccm parses it, wiped once.
class WmClass {
public:
    WmClass(xcb_connection_t* connection, xcb_get_property_cookie_t cookie)
        : m_valid(xcb_icccm_get_wm_class_reply(connection, cookie, &m_reply, nullptr) == 1)
    {}
    WmClass(const WmClass&) = delete;
    WmClass& operator=(const WmClass&) = delete;
    ~WmClass()
    {
        if (m_valid) {
            xcb_icccm_get_wm_class_reply_wipe(&m_reply);
        }
    }
    std::string instance() const { return m_valid && m_reply.instance_name ? m_reply.instance_name : ""; }
    std::string windowClass() const { return m_valid && m_reply.class_name ? m_reply.class_name : ""; }

private:
    xcb_icccm_get_wm_class_reply_t m_reply{};
    bool m_valid;
};

std::optional<std::int32_t> localClientPid(const xcb_res_query_client_ids_reply_t* reply)
{
    if (reply == nullptr) {
        return std::nullopt;
    }
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(it.data) == 1) {
            const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
            if (pid > 0 && pid <= static_cast<std::uint32_t>(INT32_MAX)) {
                return static_cast<std::int32_t>(pid);
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<XcbConnection> XcbConnection::open()
{
    int screen = 0;
    // xcb_connect never returns null: a failed connection is an object in error state,
    // which still has to be disconnected.
    xcb_connection_t* raw = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(raw) != 0) {
        xcb_disconnect(raw);
        return nullptr;
    }
    std::unique_ptr<XcbConnection> connection(new XcbConnection(raw, screen));
    if (!connection->usable()) {
        return nullptr;
    }
    return connection;
}

XcbConnection::XcbConnection(xcb_connection_t* connection, int screen) : m_connection(connection), m_screen(screen)
{
    if (xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &m_ewmh)) {
        // Takes ownership of the cookies, and wipes the structure itself on failure.
        m_ewmhReady = xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr) == 1;
    }
    if (!m_ewmhReady || m_screen < 0 || m_screen >= m_ewmh.nb_screens) {
        return;
    }
    internAtoms();
    checkExtensions();
    // The active window and the client list are followed through their change events,
    // so that a question about them costs a round trip only after a change; so are the
    // windows mapped beside the window manager and the screen saver's state, which tell a
    // locked screen.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root(), XCB_CW_EVENT_MASK, &mask);
    if (m_screenSaver) {
        xcb_screensaver_select_input(connection, root(), XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
    }
    followIdleTime();
    xcb_flush(connection);
}

XcbConnection::~XcbConnection()
{
    if (m_ewmhReady) {
        xcb_ewmh_connection_wipe(&m_ewmh);
    }
}

bool XcbConnection::usable() const
{
    return m_ewmhReady && m_screen >= 0 && m_screen < m_ewmh.nb_screens &&
           xcb_connection_has_error(m_connection.get()) == 0;
}

xcb_window_t XcbConnection::root() const
{
    return m_ewmh.screens[m_screen]->root;
}

void XcbConnection::internAtoms()
{
    constexpr std::array<std::string_view, 5> names = {"WM_STATE", "WM_CHANGE_STATE", "_GTK_APPLICATION_ID",
                                                       "_SCREENSAVER_STATUS", "LOCK"};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        cookies[i] =
            xcb_intern_atom(m_connection.get(), 0, static_cast<std::uint16_t>(names[i].size()), names[i].data());
    }
    std::array<xcb_atom_t*, names.size()> targets = {&m_wmState, &m_wmChangeState, &m_gtkApplicationId,
                                                     &m_xscreensaverStatus, &m_lock};
    for (std::size_t i = 0; i < names.size(); ++i) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection.get(), cookies[i], nullptr));
        *targets[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
}

void XcbConnection::checkExtensions()
{
    xcb_connection_t* connection = m_connection.get();
    const xcb_query_extension_reply_t* resources = xcb_get_extension_data(connection, &xcb_res_id);
    if (resources != nullptr && resources->present != 0) {
        XcbReply<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr));
        m_clientIds =
            version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(connection, &xcb_screensaver_id);
    m_screenSaver = saver != nullptr && saver->present != 0;
    m_saverEvent = m_screenSaver ? saver->first_event : 0;
}

void XcbConnection::followIdleTime()
{
    xcb_connection_t* connection = m_connection.get();
    const xcb_query_extension_reply_t* sync = xcb_get_extension_data(connection, &xcb_sync_id);
    if (sync == nullptr || sync->present == 0) {
        return;
    }
    // The extension answers nothing else before it has been told the client's version.
    XcbReply<xcb_sync_initialize_reply_t> version(xcb_sync_initialize_reply(
        connection, xcb_sync_initialize(connection, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION), nullptr));
    XcbReply<xcb_sync_list_system_counters_reply_t> counters(
        xcb_sync_list_system_counters_reply(connection, xcb_sync_list_system_counters(connection), nullptr));
    if (!version || !counters) {
        return;
    }
    const auto idleTime = systemCounter(counters.get(), "IDLETIME");
    if (!idleTime) {
        return;
    }
    // One alarm fires as the counter rises through the second, the other as input brings it
    // back below; both stay armed (transitions with no delta), so the idle time costs no
    // request while nothing changes.
    const auto alarm = [&](std::uint32_t test) {
        const xcb_sync_alarm_t id = xcb_generate_id(connection);
        xcb_sync_create_alarm_value_list_t values{};
        values.counter = *idleTime;
        values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
        values.value = {0, static_cast<std::uint32_t>(idleResolution)};
        values.testType = test;
        values.delta = {0, 0};
        values.events = 1;
        xcb_sync_create_alarm_aux(connection, id,
                                  XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE |
                                      XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS,
                                  &values);
        return id;
    };
    m_idleLeftAlone = alarm(XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION);
    m_idleUsed = alarm(XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION);
    m_idleCounter = *idleTime;
    m_syncEvent = sync->first_event;
}

int XcbConnection::fileDescriptor() const
{
    return xcb_get_file_descriptor(m_connection.get());
}

XcbConnection::Changes XcbConnection::takeChanges(bool readSocket)
{
    Changes changes;
    if (!usable()) {
        return changes;
    }
    const auto next = [&] {
        return XcbReply<xcb_generic_event_t>{readSocket ? xcb_poll_for_event(m_connection.get())
                                                        : xcb_poll_for_queued_event(m_connection.get())};
    };
    while (XcbReply<xcb_generic_event_t> event = next()) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            if (map->event == root() && map->override_redirect != 0) {
                changes.overridesMapped.push_back(map->window);
            }
            continue;
        }
        if (type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY) {
            // Both start with the window the event is about after the one it was sent for.
            const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get());
            if (unmap->event == root()) {
                changes.unmapped.push_back(unmap->window);
            }
            if (unmap->event == root() || unmap->event == unmap->window) {
                changes.ended.push_back(unmap->window);
            }
            if (type == XCB_DESTROY_NOTIFY) {
                m_stateFollowed.erase(unmap->window);
                m_endFollowed.erase(unmap->window);
            }
            continue;
        }
        if (m_screenSaver && type == m_saverEvent + XCB_SCREENSAVER_NOTIFY) {
            const auto* saver = reinterpret_cast<const xcb_screensaver_notify_event_t*>(event.get());
            changes.serverSaverOn = saver->state == XCB_SCREENSAVER_STATE_ON;
            continue;
        }
        if (idleFromAlarms() && type == m_syncEvent + XCB_SYNC_ALARM_NOTIFY) {
            const auto* alarm = reinterpret_cast<const xcb_sync_alarm_notify_event_t*>(event.get());
            if (alarm->alarm == m_idleLeftAlone) {
                // The counter's value as the alarm fired: a notification read late still
                // dates the last input right.
                m_leftAloneSince =
                    clockSeconds(CLOCK_MONOTONIC) - static_cast<double>(syncValue(alarm->counter_value)) / 1000.0;
                m_idleKnown = true;
            } else if (alarm->alarm == m_idleUsed) {
                m_leftAloneSince.reset();
                m_idleKnown = true;
            }
            continue;
        }
        if (type != XCB_PROPERTY_NOTIFY) {
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->window != root()) {
            if (notify->atom == m_wmState &&
                std::find(changes.states.begin(), changes.states.end(), notify->window) == changes.states.end()) {
                changes.states.push_back(notify->window);
            }
            continue;
        }
        changes.activeWindow = changes.activeWindow || notify->atom == m_ewmh._NET_ACTIVE_WINDOW;
        changes.xscreensaverStatus = changes.xscreensaverStatus || notify->atom == m_xscreensaverStatus;
        changes.clientList = changes.clientList || notify->atom == m_ewmh._NET_CLIENT_LIST;
    }
    return changes;
}

void XcbConnection::followState(XWindow window, bool follow)
{
    if (follow) {
        m_stateFollowed.insert(window);
    } else {
        m_stateFollowed.erase(window);
    }
    selectEvents(window);
}

void XcbConnection::followEnd(XWindow window)
{
    if (m_endFollowed.insert(window).second) {
        selectEvents(window);
    }
}

void XcbConnection::selectEvents(XWindow window)
{
    if (!usable()) {
        return;
    }
    // A window gone already only earns an error event, which is not read.
    std::uint32_t events = XCB_EVENT_MASK_NO_EVENT;
    if (m_stateFollowed.contains(window)) {
        events |= XCB_EVENT_MASK_PROPERTY_CHANGE;
    }
    if (m_endFollowed.contains(window)) {
        events |= XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    }
    xcb_change_window_attributes(m_connection.get(), window, XCB_CW_EVENT_MASK, &events);
    xcb_flush(m_connection.get());
}

std::optional<XWindow> XcbConnection::activeWindow()
{
    if (!usable()) {
        return std::nullopt;
    }
    PropertyReply reply(xcb_get_property_reply(
        m_connection.get(),
        xcb_get_property(m_connection.get(), 0, root(), m_ewmh._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 0, 1), nullptr));
    const auto windows = values32(reply.get(), XCB_ATOM_WINDOW);
    if (windows.empty() || windows.front() == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return windows.front();
}

std::vector<XWindow> XcbConnection::clientList()
{
    if (!usable()) {
        return {};
    }
    PropertyReply reply(xcb_get_property_reply(
        m_connection.get(),
        xcb_get_property(m_connection.get(), 0, root(), m_ewmh._NET_CLIENT_LIST, XCB_ATOM_WINDOW, 0, UINT32_MAX / 4),
        nullptr));
    return values32(reply.get(), XCB_ATOM_WINDOW);
}

std::vector<WindowOwner> XcbConnection::owners(const std::vector<XWindow>& windows)
{
    if (!usable()) {
        return std::vector<WindowOwner>(windows.size());
    }
    xcb_connection_t* connection = m_connection.get();
    struct Cookies {
        xcb_res_query_client_ids_cookie_t clientIds{};
        xcb_get_property_cookie_t pid{};
        xcb_get_property_cookie_t wmClass{};
        xcb_get_property_cookie_t gtkId{};
    };
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    for (XWindow window : windows) {
        Cookies c;
        if (m_clientIds) {
            const xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            c.clientIds = xcb_res_query_client_ids(connection, 1, &wanted);
        }
        c.pid = xcb_get_property(connection, 0, window, m_ewmh._NET_WM_PID, XCB_ATOM_CARDINAL, 0, 1);
        c.wmClass = xcb_icccm_get_wm_class(connection, window);
        c.gtkId = xcb_get_property(connection, 0, window, m_gtkApplicationId, m_ewmh.UTF8_STRING, 0, textLength);
        cookies.push_back(c);
    }
    std::vector<WindowOwner> result;
    result.reserve(windows.size());
    for (const Cookies& c : cookies) {
        WindowOwner owner;
        std::optional<std::int32_t> pid;
        if (m_clientIds) {
            XcbReply<xcb_res_query_client_ids_reply_t> ids(
                xcb_res_query_client_ids_reply(connection, c.clientIds, nullptr));
            pid = localClientPid(ids.get());
        }
        PropertyReply netPid(xcb_get_property_reply(connection, c.pid, nullptr));
        const auto claimed = values32(netPid.get(), XCB_ATOM_CARDINAL);
        // The window's own claim counts only where the server cannot say.
        if (!m_clientIds && !claimed.empty() && claimed.front() > 0 &&
            claimed.front() <= static_cast<std::uint32_t>(INT32_MAX)) {
            pid = static_cast<std::int32_t>(claimed.front());
        }
        owner.pid = pid.value_or(-1);
        const WmClass wmClass(connection, c.wmClass);
        owner.instance = wmClass.instance();
        owner.windowClass = wmClass.windowClass();
        PropertyReply gtkId(xcb_get_property_reply(connection, c.gtkId, nullptr));
        owner.gtkApplicationId = text8(gtkId.get(), m_ewmh.UTF8_STRING);
        result.push_back(std::move(owner));
    }
    return result;
}

std::vector<WindowLook> XcbConnection::looks(const std::vector<XWindow>& windows)
{
    if (!usable()) {
        return std::vector<WindowLook>(windows.size());
    }
    xcb_connection_t* connection = m_connection.get();
    struct Cookies {
        xcb_get_property_cookie_t type{};
        xcb_get_property_cookie_t state{};
        xcb_get_property_cookie_t wmState{};
        xcb_get_window_attributes_cookie_t attributes{};
    };
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    for (XWindow window : windows) {
        cookies.push_back({
            xcb_get_property(connection, 0, window, m_ewmh._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 0, atomListLength),
            xcb_get_property(connection, 0, window, m_ewmh._NET_WM_STATE, XCB_ATOM_ATOM, 0, atomListLength),
            xcb_get_property(connection, 0, window, m_wmState, m_wmState, 0, 2),
            xcb_get_window_attributes(connection, window),
        });
    }
    // The window manager uses the first type it knows; unknown ones are skipped.
    const std::array<xcb_atom_t, 14> knownTypes = {
        m_ewmh._NET_WM_WINDOW_TYPE_DESKTOP,      m_ewmh._NET_WM_WINDOW_TYPE_DOCK,
        m_ewmh._NET_WM_WINDOW_TYPE_TOOLBAR,      m_ewmh._NET_WM_WINDOW_TYPE_MENU,
        m_ewmh._NET_WM_WINDOW_TYPE_UTILITY,      m_ewmh._NET_WM_WINDOW_TYPE_SPLASH,
        m_ewmh._NET_WM_WINDOW_TYPE_DIALOG,       m_ewmh._NET_WM_WINDOW_TYPE_DROPDOWN_MENU,
        m_ewmh._NET_WM_WINDOW_TYPE_POPUP_MENU,   m_ewmh._NET_WM_WINDOW_TYPE_TOOLTIP,
        m_ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION, m_ewmh._NET_WM_WINDOW_TYPE_COMBO,
        m_ewmh._NET_WM_WINDOW_TYPE_DND,          m_ewmh._NET_WM_WINDOW_TYPE_NORMAL,
    };
    std::vector<WindowLook> result;
    result.reserve(windows.size());
    for (const Cookies& c : cookies) {
        WindowLook look;
        PropertyReply type(xcb_get_property_reply(connection, c.type, nullptr));
        const auto types = values32(type.get(), XCB_ATOM_ATOM);
        const auto first = std::find_first_of(types.begin(), types.end(), knownTypes.begin(), knownTypes.end());
        look.normal = first == types.end() || *first == m_ewmh._NET_WM_WINDOW_TYPE_NORMAL;

        PropertyReply state(xcb_get_property_reply(connection, c.state, nullptr));
        const auto states = values32(state.get(), XCB_ATOM_ATOM);
        look.skipTaskbar = std::find(states.begin(), states.end(), m_ewmh._NET_WM_STATE_SKIP_TASKBAR) != states.end();

        PropertyReply wm(xcb_get_property_reply(connection, c.wmState, nullptr));
        const auto wmValues = values32(wm.get(), m_wmState);
        const bool managed = !wmValues.empty() && (wmValues.front() == XCB_ICCCM_WM_STATE_NORMAL ||
                                                   wmValues.front() == XCB_ICCCM_WM_STATE_ICONIC);
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, c.attributes, nullptr));
        look.shown = managed || (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE);
        result.push_back(look);
    }
    return result;
}

bool XcbConnection::isViewable(XWindow window)
{
    if (!usable()) {
        return false;
    }
    XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        m_connection.get(), xcb_get_window_attributes(m_connection.get(), window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<std::uint32_t> XcbConnection::wmState(XWindow window)
{
    if (!usable()) {
        return std::nullopt;
    }
    PropertyReply reply(xcb_get_property_reply(
        m_connection.get(), xcb_get_property(m_connection.get(), 0, window, m_wmState, m_wmState, 0, 2), nullptr));
    const auto values = values32(reply.get(), m_wmState);
    if (values.empty()) {
        return std::nullopt;
    }
    return values.front();
}

void XcbConnection::iconify(XWindow window)
{
    if (!usable()) {
        return;
    }
    const std::uint32_t data[] = {XCB_ICCCM_WM_STATE_ICONIC};
    xcb_ewmh_send_client_message(m_connection.get(), window, root(), m_wmChangeState, sizeof(data), data);
    xcb_flush(m_connection.get());
}

void XcbConnection::activate(XWindow window)
{
    if (!usable()) {
        return;
    }
    xcb_ewmh_request_change_active_window(&m_ewmh, m_screen, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, activeWindow().value_or(XCB_WINDOW_NONE));
    xcb_flush(m_connection.get());
}

std::optional<double> XcbConnection::idleSeconds()
{
    if (!usable()) {
        return std::nullopt;
    }
    if (!idleFromAlarms()) {
        const auto idle = queryIdleMilliseconds();
        return idle ? std::optional<double>(static_cast<double>(*idle) / 1000.0) : std::nullopt;
    }
    if (!m_idleKnown) {
        // Neither alarm has fired since they were set: the one query that tells on which
        // side of the second the input is now.
        xcb_connection_t* connection = m_connection.get();
        XcbReply<xcb_sync_query_counter_reply_t> idle(
            xcb_sync_query_counter_reply(connection, xcb_sync_query_counter(connection, m_idleCounter), nullptr));
        if (!idle) {
            return std::nullopt;
        }
        m_idleKnown = true;
        const std::int64_t milliseconds = syncValue(idle->counter_value);
        if (milliseconds >= idleResolution) {
            m_leftAloneSince = clockSeconds(CLOCK_MONOTONIC) - static_cast<double>(milliseconds) / 1000.0;
        }
    }
    if (!m_leftAloneSince) {
        return 0.0;
    }
    return clockSeconds(CLOCK_MONOTONIC) - *m_leftAloneSince;
}

std::optional<std::uint32_t> XcbConnection::queryIdleMilliseconds()
{
    if (!usable() || !m_screenSaver) {
        return std::nullopt;
    }
    XcbReply<xcb_screensaver_query_info_reply_t> info(xcb_screensaver_query_info_reply(
        m_connection.get(), xcb_screensaver_query_info(m_connection.get(), root()), nullptr));
    if (!info) {
        return std::nullopt;
    }
    return info->ms_since_user_input;
}

std::optional<bool> XcbConnection::serverSaverOn()
{
    if (!usable() || !m_screenSaver) {
        return std::nullopt;
    }
    XcbReply<xcb_screensaver_query_info_reply_t> info(xcb_screensaver_query_info_reply(
        m_connection.get(), xcb_screensaver_query_info(m_connection.get(), root()), nullptr));
    if (!info) {
        return std::nullopt;
    }
    return info->state == XCB_SCREENSAVER_STATE_ON;
}

std::vector<XWindow> XcbConnection::overridesOnScreen()
{
    std::vector<XWindow> result;
    if (!usable()) {
        return result;
    }
    xcb_connection_t* connection = m_connection.get();
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root()), nullptr));
    if (!tree) {
        return result;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        cookies.push_back(xcb_get_window_attributes(connection, children[i]));
    }
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, cookies[static_cast<std::size_t>(i)], nullptr));
        if (attributes && attributes->override_redirect != 0 && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            result.push_back(children[i]);
        }
    }
    return result;
}

bool XcbConnection::xscreensaverLocked()
{
    if (!usable() || m_xscreensaverStatus == XCB_ATOM_NONE) {
        return false;
    }
    // XScreenSaver keeps on the root window its state (an atom: BLANK, LOCK, or 0 while
    // it runs no saver), then the time of the change.
    PropertyReply reply(xcb_get_property_reply(
        m_connection.get(),
        xcb_get_property(m_connection.get(), 0, root(), m_xscreensaverStatus, XCB_ATOM_INTEGER, 0, 1), nullptr));
    const auto values = values32(reply.get(), XCB_ATOM_INTEGER);
    return !values.empty() && m_lock != XCB_ATOM_NONE && values.front() == m_lock;
}

} // namespace brelo
