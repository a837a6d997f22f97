#include "platform/linux/wlroots/ForeignToplevels.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstring>

namespace brelo {
namespace {

// Version 3 adds the parent event, which is not needed; 2 the fullscreen state.
constexpr std::uint32_t managerVersion = 3;

} // namespace

struct ForeignToplevels::Handle {
    ForeignToplevels* owner = nullptr;
    WaylandPtr<zwlr_foreign_toplevel_handle_v1, zwlr_foreign_toplevel_handle_v1_destroy> proxy;
    Toplevel pending;
    // Nothing until the first "done".
    std::optional<Toplevel> current;
};

void ForeignToplevels::ManagerRelease::operator()(zwlr_foreign_toplevel_manager_v1* manager) const noexcept
{
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
}

namespace {

void onTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void onOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

} // namespace

std::unique_ptr<ForeignToplevels> ForeignToplevels::open(WaylandConnection& connection)
{
    auto* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        connection.bind(zwlr_foreign_toplevel_manager_v1_interface, managerVersion));
    if (manager == nullptr) {
        return nullptr;
    }
    std::unique_ptr<ForeignToplevels> toplevels(new ForeignToplevels(connection, manager));
    // The windows there are now come at once after the bind.
    if (!connection.roundTrip()) {
        return nullptr;
    }
    return toplevels;
}

ForeignToplevels::ForeignToplevels(WaylandConnection& connection, zwlr_foreign_toplevel_manager_v1* manager)
    : m_connection(connection), m_manager(manager)
{
    static const zwlr_foreign_toplevel_manager_v1_listener listener{&ForeignToplevels::announced,
                                                                    &ForeignToplevels::finished};
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &listener, this);
}

ForeignToplevels::~ForeignToplevels()
{
    m_handles.clear();
    if (m_manager && !m_connection.lost()) {
        // The compositor then sends "finished"; nothing waits for it.
        zwlr_foreign_toplevel_manager_v1_stop(m_manager.get());
        m_connection.flush();
    }
}

void ForeignToplevels::announced(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* proxy)
{
    auto* self = static_cast<ForeignToplevels*>(data);
    auto handle = std::make_unique<Handle>();
    handle->owner = self;
    handle->proxy.reset(proxy);
    handle->pending.id = self->m_nextId++;

    static const zwlr_foreign_toplevel_handle_v1_listener listener{
        &onTitle,
        [](void* handleData, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
            static_cast<Handle*>(handleData)->pending.appId = appId != nullptr ? appId : "";
        },
        &onOutputEnter,
        &onOutputLeave,
        [](void* handleData, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
            auto& pending = static_cast<Handle*>(handleData)->pending;
            pending.activated = false;
            pending.minimized = false;
            const std::size_t count = states->size / sizeof(std::uint32_t);
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t state = 0;
                std::memcpy(&state, static_cast<const char*>(states->data) + i * sizeof(state), sizeof(state));
                pending.activated = pending.activated || state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
                pending.minimized = pending.minimized || state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED;
            }
        },
        [](void* handleData, zwlr_foreign_toplevel_handle_v1*) {
            auto* done = static_cast<Handle*>(handleData);
            if (done->current != done->pending) {
                done->current = done->pending;
                done->owner->changed();
            }
        },
        [](void* handleData, zwlr_foreign_toplevel_handle_v1*) {
            auto* ended = static_cast<Handle*>(handleData);
            ended->owner->closed(ended->pending.id);
        },
        &onParent,
    };
    zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &listener, handle.get());
    const std::uint64_t id = handle->pending.id;
    self->m_handles.emplace(id, std::move(handle));
}

void ForeignToplevels::finished(void* data, zwlr_foreign_toplevel_manager_v1*)
{
    auto* self = static_cast<ForeignToplevels*>(data);
    // The compositor has let go of the manager: only the proxy is left to free.
    self->m_manager.reset();
    self->m_handles.clear();
    self->changed();
}

void ForeignToplevels::closed(std::uint64_t id)
{
    const auto found = m_handles.find(id);
    if (found == m_handles.end()) {
        return;
    }
    const bool described = found->second->current.has_value();
    m_handles.erase(found);
    if (described) {
        changed();
    }
}

void ForeignToplevels::changed()
{
    if (m_onChanged) {
        m_onChanged();
    }
}

std::vector<Toplevel> ForeignToplevels::toplevels() const
{
    std::vector<Toplevel> result;
    if (!serving()) {
        return result;
    }
    result.reserve(m_handles.size());
    for (const auto& [id, handle] : m_handles) {
        if (handle->current) {
            result.push_back(*handle->current);
        }
    }
    return result;
}

const Toplevel* ForeignToplevels::front() const
{
    if (!serving()) {
        return nullptr;
    }
    for (const auto& [id, handle] : m_handles) {
        if (handle->current && handle->current->activated) {
            return &*handle->current;
        }
    }
    return nullptr;
}

void ForeignToplevels::minimize(std::uint64_t id)
{
    const auto found = m_handles.find(id);
    if (serving() && found != m_handles.end()) {
        zwlr_foreign_toplevel_handle_v1_set_minimized(found->second->proxy.get());
        m_connection.flush();
    }
}

void ForeignToplevels::activate(std::uint64_t id)
{
    const auto found = m_handles.find(id);
    if (serving() && found != m_handles.end() && m_connection.seat() != nullptr) {
        zwlr_foreign_toplevel_handle_v1_activate(found->second->proxy.get(), m_connection.seat());
        m_connection.flush();
    }
}

} // namespace brelo
