#pragma once
// The pairing page, shown while the controller holds no link: what pairing means, the
// two options, the code field with its live guidance, the consent and the connect button.
#include "main/client/Client.h"
#include "ui/Family.h"
#include "ui/FamilyForm.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brelo {

class PairingPage : public QWidget {
public:
    PairingPage(Client& client, FamilyForm& form, const FamilyEnvironment& environment, QWidget* parent);

    void render();

private:
    // The button "同意并连接".
    void connect();
    void paste();

    Client& m_client;
    FamilyForm& m_form;
    const FamilyEnvironment& m_environment;

    QLabel* m_title;
    QWidget* m_vaultNote;
    QWidget* m_options;
    QCheckBox* m_shareSites;
    QCheckBox* m_launchAtLogin;
    QWidget* m_codeBlock;
    QLineEdit* m_code;
    QPushButton* m_clear;
    QLabel* m_guidance;
    QCheckBox* m_consent;
    QPushButton* m_submit;
};

} // namespace brelo
