#pragma once
// A Wayland connection of Brelo's own to the compositor (beside the one Qt keeps for the
// windows), read on the main loop: the globals the compositor offers, the first seat,
// and word when the compositor goes away. Main thread only.
#include <QtCore/QSocketNotifier>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_interface;

namespace brelo {

template <class T, void (*destroy)(T*)>
struct WaylandRelease {
    void operator()(T* proxy) const noexcept { destroy(proxy); }
};
// A protocol object, released with its protocol's destructor request.
template <class T, void (*destroy)(T*)>
using WaylandPtr = std::unique_ptr<T, WaylandRelease<T, destroy>>;

class WaylandConnection {
public:
    // How long a round trip may take before the compositor is taken for gone.
    static constexpr int roundTripMilliseconds = 2000;

    // Connects to the compositor at the display (a socket name in XDG_RUNTIME_DIR or a
    // path; libwayland's default where empty) and learns its globals; nothing when none
    // answers.
    static std::unique_ptr<WaylandConnection> open(const std::string& display);
    // The interfaces the compositor at the display offers, asked over a connection of
    // their own that is closed again at once; needs no Qt application yet. Nothing when
    // none answers within a round trip's time.
    static std::optional<std::set<std::string, std::less<>>> offeredAt(const std::string& display);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // The highest version of the interface that the compositor offers; 0 without it.
    std::uint32_t offered(std::string_view interface) const;
    // Binds the global of the interface at the lower of its version and maxVersion;
    // nullptr when it is not offered. The caller owns the proxy.
    void* bind(const wl_interface& interface, std::uint32_t maxVersion);
    wl_seat* seat() const { return m_seat.get(); }

    // Sends what was asked; a failure is seen as the connection lost.
    void flush();
    // Waits until the compositor has answered everything asked so far.
    bool roundTrip();
    bool lost() const { return m_lost; }
    // Called once, when the compositor goes away or breaks the connection.
    void onLost(std::function<void()> handler) { m_onLost = std::move(handler); }

private:
    struct DisplayClose {
        void operator()(wl_display* display) const noexcept;
    };
    struct RegistryRelease {
        void operator()(wl_registry* registry) const noexcept;
    };
    struct SeatRelease {
        void operator()(wl_seat* seat) const noexcept;
    };
    struct Global {
        std::uint32_t name = 0;
        std::uint32_t version = 0;
    };

    explicit WaylandConnection(wl_display* display);
    static void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version);
    static void withdrawn(void* data, wl_registry* registry, std::uint32_t name);
    void readEvents();
    void fail();

    std::unique_ptr<wl_display, DisplayClose> m_display;
    std::unique_ptr<wl_registry, RegistryRelease> m_registry;
    std::unique_ptr<wl_seat, SeatRelease> m_seat;
    std::map<std::string, Global, std::less<>> m_globals;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_lost = false;
    std::function<void()> m_onLost;
};

} // namespace brelo
