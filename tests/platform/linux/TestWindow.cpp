// A window for the desktop tests, in a process of its own. The arguments set what a
// real application sets before its windows are mapped:
//   --class INSTANCE,CLASS   WM_CLASS
//   --gtk-id ID              _GTK_APPLICATION_ID
//   --net-wm-pid N           _NET_WM_PID (a claim that the tests expect to be ignored)
//   --type normal|utility    _NET_WM_WINDOW_TYPE
//   --skip-taskbar           _NET_WM_STATE_SKIP_TASKBAR
//   --windows N              how many such windows
// Once the window manager manages every window, prints their ids on one line, then
// runs until its standard input closes.
#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

} // namespace

int main(int argc, char** argv)
{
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
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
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

    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    xcb_disconnect(connection);
    return 0;
}
