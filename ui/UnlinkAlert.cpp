#include "ui/UnlinkAlert.h"

#include "ui/Style.h"

#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

namespace brelo {
namespace {

constexpr int textWidth = 360;

} // namespace

UnlinkAlert::UnlinkAlert(Client& client, FamilyForm& form, QWidget* parent)
    : QMessageBox(parent), m_client(client), m_form(form)
{
    setObjectName(QStringLiteral("unlink-alert"));
    setWindowTitle(QStringLiteral("Brelo"));
    setWindowModality(Qt::WindowModal);
    setIcon(QMessageBox::Warning);
    setTextFormat(Qt::PlainText);
    setText(QStringLiteral("停止共享并清除本机缓存？"));
    setInformativeText(QStringLiteral("已经同步的记录最多保留 30 天，家长也可以立即删除。"));

    QPushButton* cancel = addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    ui::setIdentifier(cancel, "unlink-cancel");
    QPushButton* unlink = addButton(QStringLiteral("解除配对"), QMessageBox::DestructiveRole);
    ui::setIdentifier(unlink, "unlink-confirm");
    ui::makeDestructive(unlink);
    setDefaultButton(cancel);
    setEscapeButton(cancel);
    m_cancel = cancel;
    m_unlink = unlink;
    // The box would otherwise wrap its two sentences into a narrow column.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addItem(new QSpacerItem(textWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }

    QObject::connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) { answered(button); });
    // Closed without a button (the page went away under it).
    QObject::connect(this, &QDialog::finished, this, [this] {
        if (m_form.confirm()) {
            m_form.setConfirm(false);
        }
    });
}

void UnlinkAlert::render(bool paired)
{
    const bool wanted = paired && m_form.confirm();
    if (wanted && !isVisible()) {
        open();
    } else if (!wanted && isVisible()) {
        reject();
    }
}

void UnlinkAlert::answered(QAbstractButton* button)
{
    if (button == m_unlink) {
        m_client.unlink();
        m_form.setCode("");
        m_form.setAgree(false);
    }
    m_form.setConfirm(false);
}

} // namespace brelo
