#include "ui/StatusLabel.h"

#include "ui/Icons.h"
#include "ui/RenderQueue.h"
#include "ui/Style.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>

#include <functional>

namespace brelo {

namespace {

// Hears the application's palette change, which a tray item, being no widget, is not told
// of. A widget is, shown or not; a filter on the application would see every event of the
// main thread, each timer tick's too, only to find this one.
class PaletteWatch : public QWidget {
public:
    explicit PaletteWatch(std::function<void()> changed) : m_changed(std::move(changed)) {}

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ApplicationPaletteChange) {
            m_changed();
        }
        return QWidget::event(event);
    }

private:
    std::function<void()> m_changed;
};

} // namespace

StatusLabel::StatusLabel(Client& client, QSystemTrayIcon& tray)
    : m_client(client), m_tray(tray), m_queue(new ui::RenderQueue(&tray, [this] { render(); })),
      m_paletteWatch(new PaletteWatch([this] {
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
