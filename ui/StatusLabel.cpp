#include "ui/StatusLabel.h"

#include "ui/Icons.h"
#include "ui/RenderQueue.h"
#include "ui/Style.h"

#include <QApplication>
#include <QPalette>

namespace brelo {

StatusLabel::StatusLabel(Client& client, QSystemTrayIcon& tray)
    : m_client(client), m_tray(tray), m_queue(new ui::RenderQueue(&tray, [this] { render(); }))
{
    m_changes = m_client.subscribe([this] { m_queue->request(); });
    render();
}

StatusLabel::~StatusLabel()
{
    delete m_queue;
}

std::string StatusLabel::title() const
{
    return "Brelo · " + m_client.title();
}

std::string StatusLabel::iconName() const
{
    return m_client.active() ? "person.2.fill" : "pause.circle";
}

void StatusLabel::render()
{
    const std::string name = iconName();
    if (name != m_shownIcon) {
        // Drawn in the text colour, as panels draw their symbolic icons.
        m_tray.setIcon(ui::icon(name, QApplication::palette().color(QPalette::WindowText)));
        m_shownIcon = name;
    }
    std::string text = title();
    if (text != m_shownTitle) {
        m_tray.setToolTip(ui::qtext(text));
        m_shownTitle = std::move(text);
    }
}

} // namespace brelo
