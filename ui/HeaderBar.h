#pragma once
// The frame of a window that draws its own, where the compositor draws none: a header
// bar as a GNOME one (the title centred, a close button at the right, dragged to move
// the window) above the content, and a 1 px border around all of it.
#include <QWidget>

class QLabel;
class QToolButton;

namespace brelo::ui {

class HeaderBar : public QWidget {
public:
    // Shows the title of its window, which it follows.
    explicit HeaderBar(QWidget* window);

    QLabel* title() const { return m_title; }
    QToolButton* closeButton() const { return m_close; }
    // The bar's face, a shade off the window's background as a header bar's is.
    QColor face() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    QLabel* m_title;
    QToolButton* m_close;
};

// A normal top-level window without the window system's frame; its content lies inside
// the border it draws.
class FramedWindow : public QWidget {
public:
    FramedWindow();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace brelo::ui
