#pragma once
// Scripting events on a desktop that has no transport for them. Every send and every
// permission check fails with -1708 (the event was not handled), so browsers count as
// unreadable and the user sees why; nothing is reported as read or permitted.
#include "platform/Scripting.h"

namespace brelo {

class UnavailableScripting final : public Scripting {
public:
    static constexpr std::int32_t notHandled = -1708;

    SendResult send(const Descriptor& event, std::int32_t options, double timeoutSeconds) override;
    // Any process can be named; it is the send that cannot reach it.
    std::optional<Descriptor> processTarget(std::int32_t pid) const override;
    std::int32_t requestPermission(const Descriptor& target, FourCC eventClass, FourCC eventId,
                                   bool askIfNeeded) override;
};

} // namespace brelo
