#include "ui/HeaderBar.h"

#include "ui/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace brelo::ui {
namespace {

constexpr int buttonSize = 24;
constexpr int iconSize = 16;

bool isDark(const QColor& colour)
{
    return contrast(colour, Qt::black) < contrast(colour, Qt::white);
}

// A cross in the colour, as the desktop's close symbol; sharp at the usual scales, since
// the window may move to a screen of another scale.
QIcon closeIcon(const QColor& colour)
{
    QIcon icon;
    for (const int ratio : {1, 2, 3}) {
        QPixmap pixmap(iconSize * ratio, iconSize * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        painter.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

HeaderBar::HeaderBar(QWidget* window)
    : QWidget(window), m_title(ui::label(this, TextStyle::body, false)), m_close(new QToolButton(this))
{
    setIdentifier(this, "header-bar");
    m_title->setFont(ui::font(TextStyle::body, true));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setText(window->windowTitle());
    setIdentifier(m_title, "window-title");
    connect(window, &QWidget::windowTitleChanged, m_title, &QLabel::setText);

    setIdentifier(m_close, "window-close");
    m_close->setAccessibleName(QStringLiteral("关闭"));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAutoRaise(true);
    m_close->setFixedSize(buttonSize, buttonSize);
    m_close->setIconSize(QSize(iconSize, iconSize));
    m_close->setFocusPolicy(Qt::StrongFocus);
    // As the window system's close does: the window hides, what runs behind it goes on.
    connect(m_close, &QToolButton::clicked, window, &QWidget::close);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // As wide as the button on the other side, so that the title is centred in the bar.
    layout->addSpacing(buttonSize);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_close);
    setMinimumHeight(std::max(fontMetrics().height() + 24, buttonSize + 16));
    recolour();
}

QColor HeaderBar::face() const
{
    const QColor window = palette().color(QPalette::Window);
    return isDark(window) ? window.lighter(133) : window.darker(106);
}

void HeaderBar::recolour()
{
    const QColor text = readable(palette().color(QPalette::WindowText), face(), textContrast);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, text);
    m_title->setPalette(titlePalette);
    m_close->setIcon(closeIcon(text));
}

void HeaderBar::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), face());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}

void HeaderBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The compositor moves the window (xdg_toplevel.move): only it knows where it is.
    if (QWindow* handle = window()->windowHandle()) {
        handle->startSystemMove();
    }
    event->accept();
}

void HeaderBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The window has one size: a double click, which would maximise, does nothing.
    event->accept();
}

void HeaderBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        recolour();
    }
    QWidget::changeEvent(event);
}

FramedWindow::FramedWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setContentsMargins(1, 1, 1, 1);
}

void FramedWindow::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace brelo::ui
