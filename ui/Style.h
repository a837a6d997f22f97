#pragma once
// The window's presentation vocabulary on Qt: text styles, the secondary, teal and orange
// colours, prominent and destructive buttons, identifiers for automation, and labels
// that never interpret their text.
#include <QColor>
#include <QFont>
#include <QString>

#include <string>
#include <string_view>

class QAbstractButton;
class QLabel;
class QObject;
class QWidget;

namespace brelo::ui {

enum class TextStyle { body, largeTitle, title2, callout, caption };

// The style's font, scaled from the application's font as the desktop's type sizes
// are from its body text.
QFont font(TextStyle style, bool bold = false);
// The system's fixed-pitch font at the style's size.
QFont monospaced(TextStyle style);

// The palette's dimmed foreground: the colour of placeholder text.
QColor secondary();
QColor teal();
QColor orange();
// The colour of destructive actions.
QColor destructive();

// A label that shows its text as it is: never as markup, never as a link.
QLabel* label(QWidget* parent, TextStyle style = TextStyle::body, bool wrap = true);
void setText(QLabel* label, std::string_view text);
void setColour(QWidget* widget, const QColor& colour);
// The widget's foreground colour, as set by setColour or inherited.
QColor colour(const QWidget* widget);

void makeProminent(QAbstractButton* button);
void makeDestructive(QAbstractButton* button);
// Shows the button checked or not without signalling a change: a render shows the
// form's state, it does not change it.
void setChecked(QAbstractButton* button, bool checked);

// The identifier by which automation finds the control: its object name, which Qt's
// own tools and tests use, and its accessible description, which the AT-SPI bridge of
// Qt 6.4 exposes (it has no identifier property of its own).
void setIdentifier(QWidget* widget, const char* identifier);
void setIdentifier(QWidget* widget, const QString& identifier);

QString qtext(std::string_view text);
// A button or menu text shown as it is: '&' would otherwise mark a shortcut.
QString literalButtonText(std::string_view text);

} // namespace brelo::ui

namespace brelo::ui {

// The height the widget's layout needs at this width, counting every change since the
// last measurement: the nested layouts whose content changed measure it again now, not
// on a later turn of the event loop; what did not change keeps its measured size.
int fittedHeight(QWidget* widget, int width);

} // namespace brelo::ui
