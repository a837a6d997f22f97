#include "platform/linux/UnavailableScripting.h"

namespace brelo {

SendResult UnavailableScripting::send(const Descriptor&, std::int32_t, double)
{
    return ScriptingError{notHandled};
}

std::optional<Descriptor> UnavailableScripting::processTarget(std::int32_t pid) const
{
    return Descriptor::processTarget(pid);
}

std::int32_t UnavailableScripting::requestPermission(const Descriptor&, FourCC, FourCC, bool)
{
    return notHandled;
}

} // namespace brelo
