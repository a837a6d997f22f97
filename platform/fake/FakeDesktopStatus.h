#pragma once
// A desktop status the test sets; observers hear of every change.
#include "platform/DesktopStatus.h"
#include "platform/Observers.h"

namespace brelo::fake {

class FakeDesktopStatus : public DesktopStatus {
public:
    DesktopReach reach() const override { return m_reach; }
    ObserverToken observeReach(std::function<void()> handler) override { return m_observers.add(std::move(handler)); }

    void setReach(DesktopReach reach)
    {
        m_reach = reach;
        m_observers.notify();
    }

private:
    DesktopReach m_reach = DesktopReach::full;
    Observers m_observers;
};

} // namespace brelo::fake
