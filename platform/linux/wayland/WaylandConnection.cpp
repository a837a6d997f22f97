#include "platform/linux/wayland/WaylandConnection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>

namespace brelo {
namespace {

// wl_seat.release came with version 5.
constexpr std::uint32_t seatVersion = 5;

// Waits until the compositor has answered everything asked so far, and its events are
// dispatched; false when the connection broke or no answer came in time. libwayland's own
// round trip waits without end; a compositor that hangs must not hang Brelo.
bool answeredWithin(wl_display* display, std::chrono::milliseconds limit)
{
    bool answered = false;
    static const wl_callback_listener listener{
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    std::unique_ptr<wl_callback, WaylandRelease<wl_callback, wl_callback_destroy>> callback(wl_display_sync(display));
    wl_callback_add_listener(callback.get(), &listener, &answered);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!answered) {
        if (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
            continue;
        }
        wl_display_flush(display);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{wl_display_get_fd(display), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

void WaylandConnection::DisplayClose::operator()(wl_display* display) const noexcept
{
    wl_display_disconnect(display);
}

void WaylandConnection::RegistryRelease::operator()(wl_registry* registry) const noexcept
{
    wl_registry_destroy(registry);
}

void WaylandConnection::SeatRelease::operator()(wl_seat* seat) const noexcept
{
    if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
        wl_seat_release(seat);
    } else {
        wl_seat_destroy(seat);
    }
}

std::unique_ptr<WaylandConnection> WaylandConnection::open(const std::string& name)
{
    wl_display* display = wl_display_connect(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) {
        return nullptr;
    }
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    if (!connection->roundTrip()) {
        return nullptr;
    }
    if (auto* seat = static_cast<wl_seat*>(connection->bind(wl_seat_interface, seatVersion))) {
        connection->m_seat.reset(seat);
    }
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display)
    : m_display(display), m_registry(wl_display_get_registry(display))
{
    static const wl_registry_listener listener{&WaylandConnection::announced, &WaylandConnection::withdrawn};
    wl_registry_add_listener(m_registry.get(), &listener, this);
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readEvents(); });
}

WaylandConnection::~WaylandConnection()
{
    m_notifier.reset();
    // The objects bound on the connection go before it.
    m_seat.reset();
    m_registry.reset();
}

void WaylandConnection::announced(void* data, wl_registry*, std::uint32_t name, const char* interface,
                                  std::uint32_t version)
{
    static_cast<WaylandConnection*>(data)->m_globals.insert_or_assign(interface, Global{name, version});
}

void WaylandConnection::withdrawn(void* data, wl_registry*, std::uint32_t name)
{
    std::erase_if(static_cast<WaylandConnection*>(data)->m_globals,
                  [name](const auto& global) { return global.second.name == name; });
}

std::uint32_t WaylandConnection::offered(std::string_view interface) const
{
    const auto found = m_globals.find(interface);
    return found != m_globals.end() ? found->second.version : 0;
}

void* WaylandConnection::bind(const wl_interface& interface, std::uint32_t maxVersion)
{
    const auto found = m_globals.find(std::string_view(interface.name));
    if (m_lost || found == m_globals.end()) {
        return nullptr;
    }
    void* proxy =
        wl_registry_bind(m_registry.get(), found->second.name, &interface, std::min(found->second.version, maxVersion));
    flush();
    return proxy;
}

void WaylandConnection::flush()
{
    // A full socket (EAGAIN) is flushed again with the next request or read.
    if (!m_lost && wl_display_flush(m_display.get()) < 0 && errno != EAGAIN) {
        fail();
    }
}

bool WaylandConnection::roundTrip()
{
    if (m_lost) {
        return false;
    }
    if (!answeredWithin(m_display.get(), std::chrono::milliseconds(roundTripMilliseconds))) {
        fail();
        return false;
    }
    return true;
}

std::optional<std::set<std::string, std::less<>>> WaylandConnection::offeredAt(const std::string& name)
{
    const std::unique_ptr<wl_display, DisplayClose> display(wl_display_connect(name.empty() ? nullptr : name.c_str()));
    if (!display) {
        return std::nullopt;
    }
    std::set<std::string, std::less<>> interfaces;
    static const wl_registry_listener listener{
        [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
            static_cast<std::set<std::string, std::less<>>*>(data)->emplace(interface);
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    const std::unique_ptr<wl_registry, RegistryRelease> registry(wl_display_get_registry(display.get()));
    wl_registry_add_listener(registry.get(), &listener, &interfaces);
    if (!answeredWithin(display.get(), std::chrono::milliseconds(roundTripMilliseconds))) {
        return std::nullopt;
    }
    return interfaces;
}

void WaylandConnection::readEvents()
{
    wl_display* display = m_display.get();
    if (wl_display_prepare_read(display) == 0) {
        if (wl_display_read_events(display) < 0) {
            fail();
            return;
        }
    }
    if (wl_display_dispatch_pending(display) < 0) {
        fail();
        return;
    }
    flush();
}

void WaylandConnection::fail()
{
    if (m_lost) {
        return;
    }
    m_lost = true;
    m_notifier->setEnabled(false);
    if (auto handler = std::move(m_onLost)) {
        handler();
    }
}

} // namespace brelo
