#include "ui/Style.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QSignalBlocker>

namespace brelo::ui {
namespace {

// The desktop's type sizes relative to its 13-point body text.
double scale(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle:
        return 26.0 / 13.0;
    case TextStyle::title2:
        return 17.0 / 13.0;
    case TextStyle::callout:
        return 12.0 / 13.0;
    case TextStyle::caption:
        return 10.0 / 13.0;
    case TextStyle::body:
        break;
    }
    return 1.0;
}

} // namespace

QFont font(TextStyle style, bool bold)
{
    QFont result = QApplication::font();
    const double factor = scale(style);
    if (result.pixelSize() > 0) {
        result.setPixelSize(static_cast<int>(result.pixelSize() * factor + 0.5));
    } else {
        result.setPointSizeF(result.pointSizeF() * factor);
    }
    result.setBold(bold);
    return result;
}

QFont monospaced(TextStyle style)
{
    const QFont sized = font(style);
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (sized.pixelSize() > 0) {
        result.setPixelSize(sized.pixelSize());
    } else {
        result.setPointSizeF(sized.pointSizeF());
    }
    return result;
}

QColor secondary()
{
    return QApplication::palette().color(QPalette::Active, QPalette::PlaceholderText);
}

QColor teal()
{
    return QColor(48, 176, 199);
}

QColor orange()
{
    return QColor(255, 149, 0);
}

QColor destructive()
{
    return QColor(255, 59, 48);
}

QLabel* label(QWidget* parent, TextStyle style, bool wrap)
{
    auto* result = new QLabel(parent);
    result->setTextFormat(Qt::PlainText);
    result->setTextInteractionFlags(Qt::NoTextInteraction);
    result->setOpenExternalLinks(false);
    result->setWordWrap(wrap);
    result->setFont(font(style));
    return result;
}

void setText(QLabel* label, std::string_view text)
{
    const QString value = qtext(text);
    if (label->text() != value) {
        label->setText(value);
    }
}

void setColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    widget->setPalette(palette);
}

QColor colour(const QWidget* widget)
{
    return widget->palette().color(QPalette::Active, QPalette::WindowText);
}

void makeProminent(QAbstractButton* button)
{
    QPalette palette = button->palette();
    const QPalette base = QApplication::palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, base.color(group, QPalette::Highlight));
        palette.setColor(group, QPalette::ButtonText, base.color(group, QPalette::HighlightedText));
    }
    button->setPalette(palette);
}

void makeDestructive(QAbstractButton* button)
{
    QPalette palette = button->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::ButtonText, destructive());
    }
    button->setPalette(palette);
}

void setChecked(QAbstractButton* button, bool checked)
{
    if (button->isChecked() != checked) {
        const QSignalBlocker quiet(button);
        button->setChecked(checked);
    }
}

void setIdentifier(QWidget* widget, const char* identifier)
{
    setIdentifier(widget, QString::fromLatin1(identifier));
}

void setIdentifier(QWidget* widget, const QString& identifier)
{
    widget->setObjectName(identifier);
    widget->setAccessibleDescription(identifier);
}

QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString literalButtonText(std::string_view text)
{
    return qtext(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace brelo::ui

namespace brelo::ui {
namespace {

// Runs the containers among the layout's items, however deeply its sub-layouts nest them.
void runContainers(QLayout* layout);

// Runs the widget's layout after those of the containers inside it, as their turns in the
// event loop would: a layout whose content changed measures it again and tells the
// layout around it the container's new size; one that did not change keeps what it
// measured, so unchanged texts are not laid out again.
void runInsideOut(QWidget* widget)
{
    runContainers(widget->layout());
    widget->layout()->activate();
}

void runContainers(QLayout* layout)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QLayout* child = item->layout()) {
            runContainers(child);
        } else if (QWidget* widget = item->widget(); widget != nullptr && widget->layout() != nullptr) {
            runInsideOut(widget);
        }
    }
}

} // namespace

int fittedHeight(QWidget* widget, int width)
{
    QLayout* layout = widget->layout();
    if (layout == nullptr) {
        return widget->sizeHint().height();
    }
    runInsideOut(widget);
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

} // namespace brelo::ui
