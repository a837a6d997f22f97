#pragma once
// A top-level widget as one of this application's windows for the controller, which
// brings the family window forward after a block. Identified by its object name.
#include "platform/Desktop.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace brelo {

// Shows the window, restored from minimised, raised and activated.
inline void bringForward(QWidget* window)
{
    // Not every window manager de-iconifies a window it is asked to activate; a window
    // that leaves the minimised state is mapped again, which they all follow.
    if (window->isMinimized()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

class QtAppWindow final : public AppWindow {
public:
    explicit QtAppWindow(QWidget* window) : m_window(window) {}

    std::string identifier() const override { return m_window ? m_window->objectName().toStdString() : std::string(); }
    void makeKeyAndOrderFront() override
    {
        if (m_window) {
            bringForward(m_window);
        }
    }

    // The window system's id of the window, for bringing exactly this window forward; 0 once it is gone.
    std::uint32_t nativeId() const { return m_window ? static_cast<std::uint32_t>(m_window->winId()) : 0; }

private:
    QPointer<QWidget> m_window;
};

} // namespace brelo
