#pragma once
// Coalesces change notifications: however many arrive during one turn of the event loop,
// the render runs once, on the next turn. Main thread only.
#include <QObject>

#include <functional>

namespace brelo::ui {

class RenderQueue : public QObject {
public:
    RenderQueue(QObject* parent, std::function<void()> render);

    void request();
    bool pending() const { return m_pending; }

private:
    std::function<void()> m_render;
    bool m_pending = false;
};

} // namespace brelo::ui
