#pragma once
// One connection to the X server and the few requests the desktop makes through it.
// Every reply is owned by an XcbReply. A connection that broke answers like an empty
// desktop: no windows, no active window, no idle time.
#include "platform/linux/WindowOwner.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brelo {

struct XcbFree {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;

using XWindow = std::uint32_t;

// What the taskbar would make of a window.
struct WindowLook {
    bool shown = false;       // mapped, or managed by the window manager (also iconified)
    bool normal = false;      // _NET_WM_WINDOW_TYPE normal, or none given
    bool skipTaskbar = false; // _NET_WM_STATE_SKIP_TASKBAR
};

class XcbConnection {
public:
    // Connects to $DISPLAY; nullptr when there is no display to connect to.
    static std::unique_ptr<XcbConnection> open();

    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;
    ~XcbConnection();

    // False once the connection has broken (the server went away).
    bool usable() const;
    // The connection's socket, readable when events have arrived.
    int fileDescriptor() const;

    // What the property changes that arrived since the last call say: on the root window,
    // and the WM_STATE of the windows followed. Reads what has arrived and never waits;
    // without readSocket only the events already read (while waiting for a reply), with
    // no system call.
    struct Changes {
        bool activeWindow = false;
        bool clientList = false;
        std::vector<XWindow> states; // each once
        // Top-level windows the window manager does not manage (override-redirect), as
        // they were mapped, and top-level windows unmapped or destroyed, in order.
        std::vector<XWindow> overridesMapped;
        std::vector<XWindow> unmapped;
        // Windows unmapped or destroyed: the top-level ones and those followed with
        // followEnd, framed or not; a window may be named twice.
        std::vector<XWindow> ended;
        bool xscreensaverStatus = false;   // XScreenSaver's root property changed
        std::optional<bool> serverSaverOn; // the last MIT-SCREEN-SAVER state that arrived
    };
    Changes takeChanges(bool readSocket = true);
    // Starts or stops reporting the window's WM_STATE changes (for this connection only).
    void followState(XWindow window, bool follow);
    // Starts reporting when the window is unmapped or destroyed (Changes::ended), also
    // once the window manager has put it into a frame, until it is destroyed.
    void followEnd(XWindow window);

    std::optional<XWindow> activeWindow();
    std::vector<XWindow> clientList();
    // One answer per window, in order; the requests go out together.
    std::vector<WindowOwner> owners(const std::vector<XWindow>& windows);
    std::vector<WindowLook> looks(const std::vector<XWindow>& windows);
    bool isViewable(XWindow window);
    // The ICCCM WM_STATE of the window; nothing when the window manager set none.
    std::optional<std::uint32_t> wmState(XWindow window);

    // Asks the window manager to iconify the window (ICCCM WM_CHANGE_STATE).
    void iconify(XWindow window);
    // Asks the window manager to activate the window, as a pager would (EWMH source 2),
    // which focus-stealing prevention lets through.
    void activate(XWindow window);

    // Seconds since the last user input. Where the server has SYNC's IDLETIME counter, two
    // alarms tell when the input has been left alone for a second and when it is used
    // again, which takeChanges reads: the answer then comes from memory (0 below the
    // second), after one query at the start. Elsewhere each answer is one MIT-SCREEN-SAVER
    // query. Nothing without either.
    std::optional<double> idleSeconds();
    // Whether the server's own screen saver runs (MIT-SCREEN-SAVER); nothing without it.
    std::optional<bool> serverSaverOn();
    // The override-redirect top-level windows on screen now.
    std::vector<XWindow> overridesOnScreen();
    // Whether XScreenSaver says on the root window that it has locked the screen.
    bool xscreensaverLocked();

private:
    void selectEvents(XWindow window);
    struct Deleter {
        void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
    };

    XcbConnection(xcb_connection_t* connection, int screen);
    xcb_window_t root() const;
    void internAtoms();
    void checkExtensions();
    void followIdleTime();
    bool idleFromAlarms() const { return m_idleLeftAlone != XCB_NONE; }
    std::optional<std::uint32_t> queryIdleMilliseconds();

    std::unique_ptr<xcb_connection_t, Deleter> m_connection;
    int m_screen = 0;
    xcb_ewmh_connection_t m_ewmh{};
    bool m_ewmhReady = false;
    bool m_clientIds = false; // X-Resource 1.2 or later
    bool m_screenSaver = false;
    xcb_atom_t m_wmState = XCB_ATOM_NONE;
    xcb_atom_t m_wmChangeState = XCB_ATOM_NONE;
    xcb_atom_t m_gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t m_xscreensaverStatus = XCB_ATOM_NONE;
    xcb_atom_t m_lock = XCB_ATOM_NONE;
    std::uint8_t m_saverEvent = 0;          // the first event number of MIT-SCREEN-SAVER
    std::uint8_t m_syncEvent = 0;           // the first event number of SYNC
    std::uint32_t m_idleCounter = XCB_NONE; // IDLETIME, and the alarms on it
    std::uint32_t m_idleLeftAlone = XCB_NONE;
    std::uint32_t m_idleUsed = XCB_NONE;
    // While the input is left alone, since when (seconds of CLOCK_MONOTONIC); unknown until
    // the first answer.
    std::optional<double> m_leftAloneSince;
    bool m_idleKnown = false;
    // The windows whose events this connection selected (one mask a window serves both).
    std::set<XWindow> m_stateFollowed;
    std::set<XWindow> m_endFollowed;
};

} // namespace brelo
