#pragma once
// The pairing page, shown while the controller holds no link: what pairing means, the
// two options, the code field with its live guidance, the consent and the connect button.
#include "main/client/Client.h"
#include "ui/Family.h"
#include "ui/FamilyForm.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brelo {

namespace ui {
class CheckRow;
}

class PairingPage : public QWidget {
public:
    PairingPage(Client& client, FamilyForm& form, const FamilyEnvironment& environment, QWidget* parent);

    // Shows the state; true when anything on the page changed, so its height may have.
    bool render();
    // The next render shows everything again, as if for the first time (other fonts).
    void invalidate() { m_shown.reset(); }
    // The code field, which takes the keyboard when the page opens.
    QLineEdit* codeField() const { return m_code; }

private:
    // What the page's texts and enabled states follow. The check boxes and the code field
    // are left out: they follow the state on every render, since the user changes them
    // before the state does (and the state may keep its value, as for a code that reads
    // the same once normalised).
    struct Shown {
        bool vaultUnavailable = false;
        bool pairing = false;
        std::string code;
        bool agree = false;
        bool shareOnConnect = false;
        std::int64_t waitSeconds = 0;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    void apply(const Shown& next);
    void showEvent(QShowEvent* event) override;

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
    ui::CheckRow* m_consentRow;
    QCheckBox* m_consent;
    QPushButton* m_submit;
    std::optional<Shown> m_shown;
    bool m_codeFontSet = false;
};

} // namespace brelo
