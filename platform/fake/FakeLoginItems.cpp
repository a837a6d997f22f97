#include "platform/fake/FakeLoginItems.h"

namespace brelo::fake {

int FakeLoginItems::registerItem()
{
    ++m_registers;
    if (m_registerError != 0) {
        return m_registerError;
    }
    m_status = m_afterRegister.value_or(LoginItemStatus::enabled);
    return 0;
}

int FakeLoginItems::unregisterItem()
{
    ++m_unregisters;
    if (m_unregisterError != 0) {
        return m_unregisterError;
    }
    m_status = m_afterUnregister.value_or(LoginItemStatus::notRegistered);
    return 0;
}

} // namespace brelo::fake
