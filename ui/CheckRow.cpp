#include "ui/CheckRow.h"

#include "ui/Style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace brelo::ui {
namespace {

class ClickableLabel : public QLabel {
public:
    ClickableLabel(QWidget* parent, QCheckBox* box) : QLabel(parent), m_box(box) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_box->isEnabled()) {
            m_box->click();
        }
        QLabel::mouseReleaseEvent(event);
    }

private:
    QCheckBox* m_box;
};

} // namespace

CheckRow::CheckRow(QWidget* parent, const char* identifier, std::string_view text) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_box = new QCheckBox(this);
    setIdentifier(m_box, identifier);
    layout->addWidget(m_box, 0, Qt::AlignTop);
    m_label = new ClickableLabel(this, m_box);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_label->setWordWrap(true);
    m_label->setFont(ui::font(TextStyle::body));
    layout->addWidget(m_label, 1);
    setFocusProxy(m_box);
    setText(text);
}

void CheckRow::setText(std::string_view text)
{
    const QString value = qtext(text);
    if (m_label->text() != value) {
        m_label->setText(value);
        m_box->setAccessibleName(value);
    }
}

} // namespace brelo::ui
