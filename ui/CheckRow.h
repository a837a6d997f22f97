#pragma once
// A checkbox whose text wraps to the width it is given: QCheckBox draws its text on one
// line, cut at the window's edge under larger fonts. The box and a wrapping label sit
// side by side; a click on the label is a click on the box, and the box carries the
// label's text as its accessible name.
#include <QWidget>

#include <string_view>

class QCheckBox;
class QLabel;

namespace brelo::ui {

class CheckRow : public QWidget {
public:
    CheckRow(QWidget* parent, const char* identifier, std::string_view text = {});

    QCheckBox* box() const { return m_box; }
    void setText(std::string_view text);

private:
    QCheckBox* m_box;
    QLabel* m_label;
};

} // namespace brelo::ui
