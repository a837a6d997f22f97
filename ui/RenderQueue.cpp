#include "ui/RenderQueue.h"

#include <QMetaObject>

namespace brelo::ui {

RenderQueue::RenderQueue(QObject* parent, std::function<void()> render) : QObject(parent), m_render(std::move(render))
{}

void RenderQueue::request()
{
    if (m_pending) {
        return;
    }
    m_pending = true;
    // Queued on this object: the call is dropped if the view is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pending = false;
            m_render();
        },
        Qt::QueuedConnection);
}

} // namespace brelo::ui
