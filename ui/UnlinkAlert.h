#pragma once
// The confirmation before unlinking: a window-modal alert over the family window, shown
// while the form's confirm is true. Either button closes it and clears confirm.
#include "main/client/Client.h"
#include "ui/FamilyForm.h"

#include <QMessageBox>

namespace brelo {

class UnlinkAlert : public QMessageBox {
public:
    UnlinkAlert(Client& client, FamilyForm& form, QWidget* parent);

    // Opens or closes the alert as the form says; it exists only while paired.
    void render(bool paired);

    QAbstractButton* cancelButton() const { return m_cancel; }
    QAbstractButton* unlinkButton() const { return m_unlink; }

private:
    void answered(QAbstractButton* button);

    Client& m_client;
    FamilyForm& m_form;
    QAbstractButton* m_cancel;
    QAbstractButton* m_unlink;
};

} // namespace brelo
