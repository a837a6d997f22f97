#pragma once
// The tray item's label: the icon "person.2.fill" while sharing, else "pause.circle", and
// the title "Brelo · " + the controller's title, shown as the item's tooltip (a tray item
// has no title of its own). Renders after the controller's changes, once per turn, and
// hands the tray only what changed. The icon reads on light and dark panels alike, and is
// drawn again when the palette changes.
#include "main/client/Client.h"

#include <QSystemTrayIcon>

#include <string>

namespace brelo {

namespace ui {
class RenderQueue;
}

class StatusLabel {
public:
    StatusLabel(Client& client, QSystemTrayIcon& tray);
    ~StatusLabel();
    StatusLabel(const StatusLabel&) = delete;
    StatusLabel& operator=(const StatusLabel&) = delete;

    std::string title() const;
    std::string iconName() const;

    void render();

private:
    Client& m_client;
    QSystemTrayIcon& m_tray;
    std::string m_shownIcon;
    std::string m_shownTitle;
    ui::RenderQueue* m_queue;
    // Draws the icon again for a new palette.
    QObject* m_paletteWatch;
    Observable::Subscription m_changes;
};

} // namespace brelo
