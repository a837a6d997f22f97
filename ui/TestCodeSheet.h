#pragma once
// The sheet that tests a new pairing code against the existing pairing: a window-modal
// dialog over the family window, 400 wide, shown while the form's showingTest is true.
// Closing it by any means clears showingTest; only "完成" also clears the code.
#include "main/client/Client.h"
#include "ui/FamilyForm.h"

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace brelo {

class TestCodeSheet : public QDialog {
public:
    static constexpr int fixedWidth = 400;

    TestCodeSheet(Client& client, FamilyForm& form, QWidget* parent);

    // Opens or closes the sheet as the form says; it exists only while paired.
    void render(bool paired);

private:
    // What the sheet's status line and enabled states follow; the code field follows the
    // form on every render, as the user types into it before the form changes.
    struct Shown {
        bool pairing = false;
        std::string code;
        std::string verification;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    void apply(const Shown& next);
    void verify();

    Client& m_client;
    FamilyForm& m_form;
    QLineEdit* m_code;
    QLabel* m_status;
    QPushButton* m_verify;
    // None while closed: opening shows everything and fits the height.
    std::optional<Shown> m_shown;
};

} // namespace brelo
