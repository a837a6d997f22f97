#pragma once
// The time since the person's last input, from the compositor's idle notifications
// (ext-idle-notify, else KDE's idle protocol, which older wlroots and KWin offer): one
// notification fires once the input has been left alone for a second and again when it
// is used. The time is exact from one second on and reads 0 below that, as whole seconds
// are all the controller counts. While something inhibits idleness (a video playing) the
// compositor stays silent and the input reads as in use. Main thread only.
#include "platform/linux/wayland/WaylandConnection.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace brelo {

class WaylandIdle {
public:
    // How long the input must be left alone for the notification to fire, in milliseconds.
    static constexpr std::uint32_t resolution = 1000;

    // Nothing when the compositor offers neither protocol or has no seat.
    static std::unique_ptr<WaylandIdle> open(WaylandConnection& connection);
    virtual ~WaylandIdle() = default;

    // Nothing once the compositor has gone.
    std::optional<double> secondsSinceLastInput() const;

protected:
    explicit WaylandIdle(WaylandConnection& connection) : m_connection(connection) {}
    void leftAlone();
    void used() { m_leftAloneSince.reset(); }

private:
    WaylandConnection& m_connection;
    std::optional<double> m_leftAloneSince; // seconds of CLOCK_MONOTONIC
};

} // namespace brelo
