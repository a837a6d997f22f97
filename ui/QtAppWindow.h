#pragma once
// A top-level widget as one of this application's windows for the controller, which
// brings the family window forward after a block. Identified by its object name.
#include "platform/Desktop.h"

#include <QPointer>
#include <QWidget>

namespace brelo {

class QtAppWindow final : public AppWindow {
public:
    explicit QtAppWindow(QWidget* window) : m_window(window) {}

    std::string identifier() const override { return m_window ? m_window->objectName().toStdString() : std::string(); }
    void makeKeyAndOrderFront() override
    {
        if (m_window) {
            m_window->show();
            m_window->raise();
            m_window->activateWindow();
        }
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace brelo
