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
class QPushButton;
class QWidget;

namespace brelo::ui {

enum class TextStyle { body, largeTitle, title2, callout, caption };

// The style's font, scaled from the application's font as the desktop's type sizes
// are from its body text.
QFont font(TextStyle style, bool bold = false);
// The system's fixed-pitch font at the style's size.
QFont monospaced(TextStyle style);

// The contrast ratio of two colours by their relative luminance (1 to 21).
double contrast(const QColor& a, const QColor& b);
// The colour, made darker or lighter (whichever gains contrast) in its own hue until it
// reads against the background with at least this ratio.
QColor readable(const QColor& colour, const QColor& background, double ratio);

// Text must read at 4.5:1; bold text of 14 pt and more at 3:1.
constexpr double textContrast = 4.5;

// The colours of the window's texts, for the application's palette as it is now: each
// reads at 4.5:1 against the window's background.
// The dimmed foreground of secondary texts.
QColor secondary();
QColor teal();
QColor orange();

// The named colours a text can take; a widget keeps its tone and takes the tone's new
// colour when the palette changes (restyle).
enum class Tone { secondary, teal, orange };
QColor colourOf(Tone tone);

// A label that shows its text as it is: never as markup, never as a link.
QLabel* label(QWidget* parent, TextStyle style = TextStyle::body, bool wrap = true);
void setText(QLabel* label, std::string_view text);
void setColour(QWidget* widget, Tone tone);
// The widget's foreground colour, as set by setColour or inherited.
QColor colour(const QWidget* widget);

// A button filled with the accent colour, its text reading on it.
void makeProminent(QAbstractButton* button);
void makeDestructive(QAbstractButton* button);
// A flat button drawn as a link, in the palette's link colour made readable.
void makeLink(QPushButton* button);
// Gives the widget and everything in it the colours of the application's palette as it
// is now: the tones, the prominent, destructive and link buttons.
void restyle(QWidget* root);
// Shows the button checked or not without signalling a change: a render shows the
// form's state, it does not change it.
void setChecked(QAbstractButton* button, bool checked);

// The identifier by which automation finds the control: its object name, which Qt's
// own tools and tests use, and its accessible description, which the AT-SPI bridge of
// Qt 6.4 exposes (it has no identifier property of its own).
void setIdentifier(QWidget* widget, const char* identifier);
void setIdentifier(QWidget* widget, const QString& identifier);

QString qtext(std::string_view text);
// The text cut to at most this many UTF-16 units, as a text field with that maximum
// length holds it, never in the middle of a character.
std::string fitted(const std::string& text, int length);
// A button or menu text shown as it is: '&' would otherwise mark a shortcut.
QString literalButtonText(std::string_view text);

} // namespace brelo::ui

namespace brelo::ui {

// The height the widget's layout needs at this width, counting every change since the
// last measurement: the nested layouts whose content changed measure it again now, not
// on a later turn of the event loop; what did not change keeps its measured size.
int fittedHeight(QWidget* widget, int width);

} // namespace brelo::ui
