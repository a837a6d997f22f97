#include "ui/TestCodeSheet.h"

#include "main/async/Task.h"
#include "ui/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brelo {
namespace {

using ui::TextStyle;

constexpr int margin = 24;
constexpr int spacing = 16;

// The code is used up by the test whatever its outcome, so the field is cleared.
Task verifyWithForm(Client& client, FamilyForm& form, std::string code)
{
    co_await client.testCode(std::move(code));
    form.setCode("");
}

} // namespace

TestCodeSheet::TestCodeSheet(Client& client, FamilyForm& form, QWidget* parent)
    : QDialog(parent), m_client(client), m_form(form)
{
    setObjectName(QStringLiteral("test-sheet"));
    setWindowTitle(QStringLiteral("测试 6 位配对码"));
    setWindowModality(Qt::WindowModal);
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);

    QLabel* title = ui::label(this, TextStyle::title2);
    title->setFont(ui::font(TextStyle::title2, true));
    ui::setText(title, "测试 6 位配对码");
    layout->addWidget(title);

    QLabel* about = ui::label(this);
    ui::setText(
        about,
        "用同一家长账号点“添加设备”，生成一组新码并在这里输入。测试会用掉该码，不会新增设备，也不会改变现有配对。");
    layout->addWidget(about);

    m_code = new QLineEdit(this);
    ui::setIdentifier(m_code, "test-code-field");
    m_code->setPlaceholderText(QStringLiteral("6 位数字配对码"));
    m_code->setFont(ui::font(TextStyle::title2));
    m_code->setAccessibleName(m_code->placeholderText());
    // Return verifies, as the button would; Escape still closes the sheet.
    QObject::connect(m_code, &QLineEdit::returnPressed, this, [this] {
        if (m_verify->isEnabled()) {
            verify();
        }
    });
    QObject::connect(m_code, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.setCode(normalisedCode(text.toStdString()));
        m_client.setVerification("");
    });
    layout->addWidget(m_code);

    m_status = ui::label(this, TextStyle::callout);
    ui::setIdentifier(m_status, "test-code-status");
    ui::setColour(m_status, ui::Tone::secondary);
    layout->addWidget(m_status);

    auto* row = new QHBoxLayout;
    auto* done = new QPushButton(QStringLiteral("完成"), this);
    ui::setIdentifier(done, "test-code-done");
    done->setAutoDefault(false);
    QObject::connect(done, &QPushButton::clicked, this, [this] {
        m_form.setShowingTest(false);
        m_form.setCode("");
    });
    row->addWidget(done);
    row->addStretch(1);
    m_verify = new QPushButton(QStringLiteral("验证"), this);
    ui::setIdentifier(m_verify, "test-code-verify");
    m_verify->setAutoDefault(false);
    ui::makeProminent(m_verify);
    QObject::connect(m_verify, &QPushButton::clicked, this, [this] { verify(); });
    row->addWidget(m_verify);
    layout->addLayout(row);

    // Escape, the window's close button or the family window going away.
    QObject::connect(this, &QDialog::finished, this, [this] {
        if (m_form.showingTest()) {
            m_form.setShowingTest(false);
        }
    });
}

void TestCodeSheet::render(bool paired)
{
    const bool wanted = paired && m_form.showingTest();
    if (!wanted) {
        m_shown.reset();
        if (isVisible()) {
            // Closed by the form: finished() finds showingTest false already, unless the
            // page went away under it.
            reject();
        }
        return;
    }
    const QString code = ui::qtext(m_form.code());
    if (m_code->text() != code) {
        m_code->setText(code);
    }
    Shown next{m_client.pairing(), m_form.code(), m_client.verification()};
    if (next != m_shown) {
        apply(next);
        m_shown = std::move(next);
    }
    if (!isVisible()) {
        open();
    }
}

void TestCodeSheet::apply(const Shown& next)
{
    const bool recognised = PairingCode(next.code).value().has_value();
    m_code->setEnabled(!next.pairing);
    if (!next.verification.empty()) {
        ui::setText(m_status, next.verification);
    } else {
        ui::setText(m_status, recognised ? "已识别 6 位数字，请点验证。" : "请输入家长后台生成的 6 位数字。");
    }
    m_verify->setEnabled(recognised && !next.pairing);
    setFixedSize(fixedWidth, ui::fittedHeight(this, fixedWidth));
}

void TestCodeSheet::verify()
{
    auto code = m_form.pairingCode().value();
    if (!code) {
        return;
    }
    verifyWithForm(m_client, m_form, std::move(*code));
}

} // namespace brelo
