// A window for the desktop tests, in a process of its own. The arguments set what a
// real application sets before its windows are mapped:
//   --class INSTANCE,CLASS   WM_CLASS
//   --gtk-id ID              _GTK_APPLICATION_ID
//   --net-wm-pid N           _NET_WM_PID (a claim that the tests expect to be ignored)
//   --type normal|utility    _NET_WM_WINDOW_TYPE
//   --skip-taskbar           _NET_WM_STATE_SKIP_TASKBAR
//   --windows N              how many such windows
//   --take-addresses         take addresses as a browser does (below)
//   --forward-when-told      having taken an address, come forward only once a byte
//                            arrives on standard input, and then as a pager asks, which
//                            window managers always let through
// Once the window manager manages every window, prints their ids on one line, then
// runs until its standard input closes.
//
// Like a browser that runs once per user, a window taking addresses reads them from the
// pipe that $BRELO_TEST_WINDOW_HANDOVER names, and one started with an address as its
// only argument hands it over there and ends. Taking one, the window restores its
// windows and asks to be activated, then prints "took ADDRESS", and "shown" once the
// window manager shows its first window again.
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string instance = "test-window";
    std::string windowClass = "Test-window";
    std::string gtkId;
    long netWmPid = 0;
    std::string type = "normal";
    bool skipTaskbar = false;
    int windows = 1;
    bool takeAddresses = false;
    bool forwardWhenTold = false;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (name == "--class") {
            const std::string both = value;
            options.instance = both.substr(0, both.find(','));
            options.windowClass = both.substr(both.find(',') + 1);
            ++i;
        } else if (name == "--gtk-id") {
            options.gtkId = value;
            ++i;
        } else if (name == "--net-wm-pid") {
            options.netWmPid = std::strtol(value, nullptr, 10);
            ++i;
        } else if (name == "--type") {
            options.type = value;
            ++i;
        } else if (name == "--skip-taskbar") {
            options.skipTaskbar = true;
        } else if (name == "--take-addresses") {
            options.takeAddresses = true;
        } else if (name == "--forward-when-told") {
            options.forwardWhenTold = true;
        } else if (name == "--windows") {
            options.windows = std::atoi(value);
            ++i;
        }
    }
    return options;
}

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

void setText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
             const std::string& text)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
}

void setAtom(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t value)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32, 1, &value);
}

int handOver(const std::string& address)
{
    const char* path = std::getenv("BRELO_TEST_WINDOW_HANDOVER");
    const int pipe = path != nullptr ? ::open(path, O_WRONLY | O_CLOEXEC) : -1;
    if (pipe < 0) {
        return 2;
    }
    const std::string line = address + "\n";
    const bool written = ::write(pipe, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(pipe);
    return written ? 0 : 1;
}

// The X server's time now, from the notification of an empty change to a property of the
// window (which selects property changes): the time a browser puts in its requests.
xcb_timestamp_t serverTime(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_atom_t marker = atom(connection, "_BRELO_TEST_TIME");
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, marker, XCB_ATOM_STRING, 8, 0, "");
    xcb_flush(connection);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        const bool ours = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->atom == marker;
        const xcb_timestamp_t time = ours ? notify->time : XCB_CURRENT_TIME;
        std::free(event);
        if (ours) {
            return time;
        }
    }
    return XCB_CURRENT_TIME;
}

// Restores the windows and asks for the first to be activated, as a browser does for a
// new tab (EWMH source 1, an application, with the time of the request, which window
// managers that prevent focus stealing weigh).
void comeForward(xcb_connection_t* connection, xcb_window_t root, const std::vector<xcb_window_t>& windows,
                 std::uint32_t source = 1)
{
    const xcb_timestamp_t now = serverTime(connection, windows.front());
    for (xcb_window_t window : windows) {
        xcb_map_window(connection, window);
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = windows.front();
    message.type = atom(connection, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = source;
    message.data.data32[1] = now;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

bool viewable(xcb_connection_t* connection, xcb_window_t window)
{
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
        &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Runs until standard input closes, taking the addresses that arrive.
void takeAddresses(xcb_connection_t* connection, xcb_window_t root, const std::vector<xcb_window_t>& windows,
                   bool forwardWhenTold)
{
    const char* path = std::getenv("BRELO_TEST_WINDOW_HANDOVER");
    if (path == nullptr || (::mkfifo(path, 0600) != 0 && errno != EEXIST)) {
        return;
    }
    // Open for writing too, so that the pipe never reads as ended between two senders.
    const int pipe = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    std::string pending;
    bool awaitingShown = false;
    bool awaitingWord = false;
    for (;;) {
        pollfd ready[] = {
            {STDIN_FILENO, POLLIN, 0}, {pipe, POLLIN, 0}, {xcb_get_file_descriptor(connection), POLLIN, 0}};
        if (::poll(ready, 3, -1) < 0 && errno != EINTR) {
            break;
        }
        char byte = 0;
        if (ready[0].revents != 0) {
            if (::read(STDIN_FILENO, &byte, 1) <= 0) {
                break;
            }
            if (awaitingWord) {
                awaitingWord = false;
                comeForward(connection, root, windows, 2);
                // A window that was not hidden yet is shown as it stands; a hidden one once mapped.
                awaitingShown = !viewable(connection, windows.front());
                if (!awaitingShown) {
                    std::printf("shown\n");
                    std::fflush(stdout);
                }
            }
        }
        char buffer[256];
        for (ssize_t got = 0; (got = ::read(pipe, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, static_cast<std::size_t>(got));
        }
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const bool forwardNow = !forwardWhenTold;
            if (forwardNow) {
                comeForward(connection, root, windows);
            } else {
                awaitingWord = true;
            }
            std::printf("took %s\n", pending.substr(0, end).c_str());
            if (forwardNow) {
                // A window that was not hidden yet is shown as it stands; a hidden one once mapped.
                awaitingShown = !viewable(connection, windows.front());
                if (!awaitingShown) {
                    std::printf("shown\n");
                }
            }
            std::fflush(stdout);
            pending.erase(0, end + 1);
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // Mapped again is what showing an iconic window does. Each map is its own event,
            // where a state read after a property change may already be iconic once more.
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                                reinterpret_cast<xcb_map_notify_event_t*>(event)->window == windows.front();
            std::free(event);
            if (mapped && awaitingShown) {
                awaitingShown = false;
                std::printf("shown\n");
                std::fflush(stdout);
            }
        }
        if (xcb_connection_has_error(connection) != 0) {
            break;
        }
    }
    ::close(pipe);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && argv[1][0] != '-') {
        return handOver(argv[1]);
    }
    const Options options = parse(argc, argv);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "test-window: no display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t wmState = atom(connection, "WM_STATE");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");

    std::set<xcb_window_t> waiting;
    std::vector<xcb_window_t> windows;
    for (int n = 0; n < options.windows; ++n) {
        const xcb_window_t window = xcb_generate_id(connection);
        // A background gives the window content: sway maps an Xwayland window only once
        // it has some.
        const std::array<std::uint32_t, 2> values = {screen->white_pixel,
                                                     XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values.data());
        std::string wmClass = options.instance;
        wmClass.push_back('\0');
        wmClass += options.windowClass;
        wmClass.push_back('\0');
        setText(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
        setText(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, options.windowClass);
        if (!options.gtkId.empty()) {
            setText(connection, window, atom(connection, "_GTK_APPLICATION_ID"), utf8, options.gtkId);
        }
        if (options.netWmPid != 0) {
            const auto pid = static_cast<std::uint32_t>(options.netWmPid);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_PID"),
                                XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        const std::string type =
            options.type == "utility" ? "_NET_WM_WINDOW_TYPE_UTILITY" : "_NET_WM_WINDOW_TYPE_NORMAL";
        setAtom(connection, window, atom(connection, "_NET_WM_WINDOW_TYPE"), atom(connection, type));
        if (options.skipTaskbar) {
            setAtom(connection, window, atom(connection, "_NET_WM_STATE"),
                    atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"));
        }
        xcb_map_window(connection, window);
        waiting.insert(window);
        windows.push_back(window);
    }
    xcb_flush(connection);

    // The window manager sets WM_STATE when it has taken a window on.
    while (!waiting.empty()) {
        xcb_generic_event_t* event = xcb_wait_for_event(connection);
        if (event == nullptr) {
            return 1;
        }
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->atom == wmState) {
                waiting.erase(notify->window);
            }
        }
        std::free(event);
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        std::printf(i == 0 ? "%u" : " %u", windows[i]);
    }
    std::printf("\n");
    std::fflush(stdout);

    if (options.takeAddresses) {
        takeAddresses(connection, screen->root, windows, options.forwardWhenTold);
    } else {
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
    }
    xcb_disconnect(connection);
    return 0;
}
