#include "ui/Style.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVariant>

#include <algorithm>
#include <cmath>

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

double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// WCAG's relative luminance.
double luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

QColor blend(const QColor& from, const QColor& to, double amount)
{
    const auto mix = [amount](double a, double b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF())),
                            static_cast<float>(mix(from.greenF(), to.greenF())),
                            static_cast<float>(mix(from.blueF(), to.blueF())));
}

// A translucent colour as it shows over the background.
QColor opaque(const QColor& colour, const QColor& background)
{
    return blend(background, QColor(colour.red(), colour.green(), colour.blue()), colour.alphaF());
}

QColor windowBackground()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Window);
}

const QColor destructiveHue(255, 59, 48);

// A painted face is shaded across: its text aims a little over the ratio it must reach.
constexpr double faceContrast = textContrast + 0.3;

// Which of the styled looks a widget has, kept so that a palette change can give it again.
const char* const toneProperty = "breloTone";
const char* const lookProperty = "breloLook";
enum class Look { prominent = 1, destructive, link };

void applyTone(QWidget* widget, Tone tone)
{
    const QColor colour = colourOf(tone);
    QPalette palette = widget->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    widget->setPalette(palette);
}

// The colour the button's style paints a face given this colour in: styles lighten,
// shade or wash out what they are given.
QColor paintedFace(QAbstractButton* button, const QColor& face)
{
    constexpr int width = 64;
    constexpr int height = 28;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = image.rect();
    option.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Active;
    option.palette.setColor(QPalette::Button, face);
    image.fill(option.palette.color(QPalette::Window));
    QPainter painter(&image);
    button->style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, button);
    painter.end();
    return image.pixelColor(width / 2, height / 2);
}

// The accent stays the accent; its shade moves, as painted, until the text reads on it.
QColor prominentFace(QAbstractButton* button, const QColor& accent, const QColor& text)
{
    const QColor end = contrast(Qt::black, text) >= contrast(Qt::white, text) ? QColor(Qt::black) : QColor(Qt::white);
    QColor face = accent;
    for (int step = 1; contrast(paintedFace(button, face), text) < faceContrast && step <= 20; ++step) {
        face = blend(accent, end, step / 20.0);
    }
    return face;
}

void applyLook(QAbstractButton* button, Look look)
{
    QPalette palette = button->palette();
    const QPalette base = QApplication::palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        switch (look) {
        case Look::prominent: {
            const QColor text = base.color(group, QPalette::HighlightedText);
            palette.setColor(group, QPalette::Button,
                             prominentFace(button, base.color(group, QPalette::Highlight), text));
            palette.setColor(group, QPalette::ButtonText, text);
            break;
        }
        case Look::destructive:
            palette.setColor(
                group, QPalette::ButtonText,
                readable(destructiveHue, paintedFace(button, base.color(group, QPalette::Button)), faceContrast));
            break;
        case Look::link:
            palette.setColor(
                group, QPalette::ButtonText,
                readable(base.color(group, QPalette::Link), base.color(group, QPalette::Window), textContrast));
            break;
        }
    }
    button->setPalette(palette);
}

void setLook(QAbstractButton* button, Look look)
{
    button->setProperty(lookProperty, static_cast<int>(look));
    applyLook(button, look);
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

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable(const QColor& colour, const QColor& background, double ratio)
{
    // Towards black on a light background, towards white on a dark one: the end that
    // reads best against it. The hue stays; only its lightness moves.
    const QColor end =
        contrast(Qt::black, background) >= contrast(Qt::white, background) ? QColor(Qt::black) : QColor(Qt::white);
    QColor result = opaque(colour, background);
    for (int step = 1; contrast(result, background) < ratio && step <= 20; ++step) {
        result = blend(opaque(colour, background), end, step / 20.0);
    }
    return result;
}

QColor secondary()
{
    const QPalette palette = QApplication::palette();
    const QColor background = palette.color(QPalette::Active, QPalette::Window);
    // Halfway between the text and its background, then as much darker or lighter as it
    // takes: a palette's own placeholder colour may not read at all (a dark palette that
    // does not set one keeps the light default's).
    const QColor dimmed = blend(palette.color(QPalette::Active, QPalette::WindowText), background, 0.4);
    return readable(dimmed, background, textContrast);
}

QColor teal()
{
    return readable(QColor(48, 176, 199), windowBackground(), textContrast);
}

QColor orange()
{
    return readable(QColor(255, 149, 0), windowBackground(), textContrast);
}

QColor colourOf(Tone tone)
{
    switch (tone) {
    case Tone::teal:
        return teal();
    case Tone::orange:
        return orange();
    case Tone::secondary:
        break;
    }
    return secondary();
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

void setColour(QWidget* widget, Tone tone)
{
    const QVariant shown = widget->property(toneProperty);
    if (shown.isValid() && shown.toInt() == static_cast<int>(tone)) {
        return;
    }
    widget->setProperty(toneProperty, static_cast<int>(tone));
    applyTone(widget, tone);
}

QColor colour(const QWidget* widget)
{
    return widget->palette().color(QPalette::Active, QPalette::WindowText);
}

void makeProminent(QAbstractButton* button)
{
    setLook(button, Look::prominent);
}

void makeDestructive(QAbstractButton* button)
{
    setLook(button, Look::destructive);
}

void makeLink(QPushButton* button)
{
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    setLook(button, Look::link);
}

void restyle(QWidget* root)
{
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (const QVariant tone = widget->property(toneProperty); tone.isValid()) {
            applyTone(widget, static_cast<Tone>(tone.toInt()));
        }
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (const QVariant look = widget->property(lookProperty); button != nullptr && look.isValid()) {
            applyLook(button, static_cast<Look>(look.toInt()));
        }
    }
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

std::string fitted(const std::string& text, int length)
{
    QString value = qtext(text);
    if (value.size() <= length) {
        return text;
    }
    qsizetype end = std::max(length, 0);
    if (end > 0 && value.at(end - 1).isHighSurrogate()) {
        --end;
    }
    value.truncate(end);
    return value.toStdString();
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
