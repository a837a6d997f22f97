#include "ui/StatusLabel.h"

#include "ui/Icons.h"
#include "ui/RenderQueue.h"
#include "ui/Style.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPalette>

#include <functional>

namespace brelo {

namespace {

// Hears the application's palette change, which a tray item, being no widget, is not told of.
class PaletteWatch : public QObject {
public:
    PaletteWatch(QObject* parent, std::function<void()> changed) : QObject(parent), m_changed(std::move(changed))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
            m_changed();
        }
        return false;
    }

private:
    std::function<void()> m_changed;
};

} // namespace

StatusLabel::StatusLabel(Client& client, QSystemTrayIcon& tray)
    : m_client(client), m_tray(tray), m_queue(new ui::RenderQueue(&tray, [this] { render(); })),
      m_paletteWatch(new PaletteWatch(&tray, [this] {
          m_shownIcon.clear();
          m_queue->request();
      }))
{
    m_changes = m_client.subscribe([this] { m_queue->request(); });
    render();
}

StatusLabel::~StatusLabel()
{
    delete m_paletteWatch;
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
        m_tray.setIcon(ui::panelIcon(name, QApplication::palette()));
        m_shownIcon = name;
    }
    std::string text = title();
    if (text != m_shownTitle) {
        m_tray.setToolTip(ui::qtext(text));
        m_shownTitle = std::move(text);
    }
}

} // namespace brelo
