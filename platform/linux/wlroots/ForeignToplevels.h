#pragma once
// The compositor's toplevel windows through wlr-foreign-toplevel-management: each
// window's app_id and whether it is active or minimised, as of the compositor's last
// "done" for it; minimising and activating one. The protocol tells no process. Main
// thread only.
#include "platform/linux/wayland/WaylandConnection.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace brelo {

struct Toplevel {
    std::uint64_t id = 0; // ours, never reused while Brelo runs
    std::string appId;
    bool activated = false;
    bool minimized = false;

    bool operator==(const Toplevel&) const = default;
};

class ForeignToplevels {
public:
    // Nothing when the compositor does not offer the protocol.
    static std::unique_ptr<ForeignToplevels> open(WaylandConnection& connection);
    ~ForeignToplevels();
    ForeignToplevels(const ForeignToplevels&) = delete;
    ForeignToplevels& operator=(const ForeignToplevels&) = delete;

    // The windows the compositor has described, in the order they came.
    std::vector<Toplevel> toplevels() const;
    // The active window; null when none is (the desktop itself has the focus). Valid
    // until the compositor's next events are dispatched.
    const Toplevel* front() const;
    // False once the compositor has stopped telling.
    bool serving() const { return m_manager != nullptr && !m_connection.lost(); }

    void minimize(std::uint64_t id);
    void activate(std::uint64_t id);

    // Called after each change of the windows.
    void onChanged(std::function<void()> handler) { m_onChanged = std::move(handler); }

private:
    struct Handle;
    struct ManagerRelease {
        void operator()(zwlr_foreign_toplevel_manager_v1* manager) const noexcept;
    };

    ForeignToplevels(WaylandConnection& connection, zwlr_foreign_toplevel_manager_v1* manager);
    static void announced(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle);
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1*);
    void changed();
    void closed(std::uint64_t id);

    WaylandConnection& m_connection;
    std::unique_ptr<zwlr_foreign_toplevel_manager_v1, ManagerRelease> m_manager;
    std::map<std::uint64_t, std::unique_ptr<Handle>> m_handles;
    std::uint64_t m_nextId = 1;
    std::function<void()> m_onChanged;
};

} // namespace brelo
