#include "ui/PairingPage.h"

#include "main/async/Task.h"
#include "main/wording/Wording.h"
#include "ui/CheckRow.h"
#include "ui/Style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brelo {
namespace {

using ui::TextStyle;

// Pairs with the code and, once paired, applies the options chosen when the button was
// pressed; a failed attempt leaves the form as it was, for another try.
Task connectWithForm(Client& client, FamilyForm& form, std::string code)
{
    const bool shareSites = form.shareOnConnect();
    const bool launchAtLogin = form.launchOnConnect();
    co_await client.pair(std::move(code), shareSites);
    if (client.link()) {
        form.setLaunch(launchAtLogin);
        form.setCode("");
        form.setAgree(false);
    }
}

QLabel* secondaryNote(QWidget* parent, std::string_view text)
{
    QLabel* note = ui::label(parent, TextStyle::callout);
    ui::setText(note, text);
    ui::setColour(note, ui::Tone::secondary);
    return note;
}

} // namespace

PairingPage::PairingPage(Client& client, FamilyForm& form, const FamilyEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_client(client), m_form(form), m_environment(environment)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Family::spacing);

    m_title = ui::label(this, TextStyle::title2);
    m_title->setFont(ui::font(TextStyle::title2, true));
    layout->addWidget(m_title);

    m_vaultNote = new QWidget(this);
    auto* noteLayout = new QVBoxLayout(m_vaultNote);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(Family::spacing);
    QLabel* note = ui::label(m_vaultNote);
    ui::setText(note, "家长后台仍有这台电脑时，请用“恢复连接”保留历史。否则选择“添加设备”。");
    noteLayout->addWidget(note);
    auto* console = new QPushButton(QStringLiteral("打开家长后台"), m_vaultNote);
    ui::setIdentifier(console, "open-console");
    ui::makeLink(console);
    QObject::connect(console, &QPushButton::clicked, this, [this] { m_environment.openConsole(); });
    noteLayout->addWidget(console, 0, Qt::AlignLeft);
    layout->addWidget(m_vaultNote);

    QLabel* intro = ui::label(this);
    ui::setText(intro, "配对后，家长可以在 " + m_environment.consoleHost +
                           " 查看前台应用和使用时长，并设置限制。记录加密保存 30 天。");
    layout->addWidget(intro);

    m_options = new QWidget(this);
    auto* options = new QVBoxLayout(m_options);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(9);
    auto* shareSites = new ui::CheckRow(m_options, "connect-web", "共享前台网站域名并应用网站限制");
    m_shareSites = shareSites->box();
    QObject::connect(m_shareSites, &QCheckBox::clicked, this, [this](bool on) { m_form.setShareOnConnect(on); });
    options->addWidget(shareSites);
    options->addWidget(secondaryNote(m_options, wording::text(wording::Words::authoriseDefaultBrowsers)));
    auto* launchAtLogin = new ui::CheckRow(m_options, "connect-login", wording::text(wording::Words::openAtLogin));
    m_launchAtLogin = launchAtLogin->box();
    QObject::connect(m_launchAtLogin, &QCheckBox::clicked, this, [this](bool on) { m_form.setLaunchOnConnect(on); });
    options->addWidget(launchAtLogin);
    // Without a tray the window is the only way back to Brelo: the note says how to reach it.
    options->addWidget(
        secondaryNote(m_options, wording::text(m_environment.tray ? wording::Words::closeWindowWithTray
                                                                  : wording::Words::closeWindowWithoutTray)));
    layout->addWidget(m_options);

    m_codeBlock = new QWidget(this);
    auto* codeBlock = new QVBoxLayout(m_codeBlock);
    codeBlock->setContentsMargins(0, 0, 0, 0);
    codeBlock->setSpacing(8);
    auto* row = new QHBoxLayout;
    m_code = new QLineEdit(m_codeBlock);
    ui::setIdentifier(m_code, "pair-code");
    m_code->setPlaceholderText(QStringLiteral("6 位配对码或恢复码"));
    // The field has no label of its own: its placeholder says what it takes.
    m_code->setAccessibleName(m_code->placeholderText());
    // Return connects, as the button would.
    QObject::connect(m_code, &QLineEdit::returnPressed, this, [this] {
        if (m_submit->isEnabled()) {
            connect();
        }
    });
    QObject::connect(m_code, &QLineEdit::textEdited, this,
                     [this](const QString& text) { m_form.editCode(text.toStdString()); });
    row->addWidget(m_code, 1);
    auto* pasteButton = new QPushButton(QStringLiteral("粘贴"), m_codeBlock);
    ui::setIdentifier(pasteButton, "pair-paste");
    QObject::connect(pasteButton, &QPushButton::clicked, this, [this] { paste(); });
    row->addWidget(pasteButton);
    m_clear = new QPushButton(QStringLiteral("清空"), m_codeBlock);
    ui::setIdentifier(m_clear, "pair-clear");
    QObject::connect(m_clear, &QPushButton::clicked, this, [this] { m_form.setCode(""); });
    row->addWidget(m_clear);
    codeBlock->addLayout(row);
    m_guidance = ui::label(m_codeBlock, TextStyle::callout);
    ui::setIdentifier(m_guidance, "pair-guidance");
    codeBlock->addWidget(m_guidance);
    layout->addWidget(m_codeBlock);

    m_consentRow = new ui::CheckRow(this, "pair-consent");
    m_consent = m_consentRow->box();
    QObject::connect(m_consent, &QCheckBox::clicked, this, [this](bool on) { m_form.setAgree(on); });
    layout->addWidget(m_consentRow);

    auto* commands = new QHBoxLayout;
    m_submit = new QPushButton(this);
    ui::setIdentifier(m_submit, "pair-submit");
    ui::makeProminent(m_submit);
    QObject::connect(m_submit, &QPushButton::clicked, this, [this] { connect(); });
    commands->addWidget(m_submit);
    commands->addStretch(1);
    // Where the desktop has no tray, this is the one way to end Brelo short of a signal.
    auto* quit = new QPushButton(QStringLiteral("退出 Brelo"), this);
    ui::setIdentifier(quit, "pair-quit");
    QObject::connect(quit, &QPushButton::clicked, this, [this] { m_environment.quit(); });
    commands->addWidget(quit);
    layout->addLayout(commands);
}

void PairingPage::showEvent(QShowEvent* event)
{
    // The fixed-pitch font is set only once the page shows: a Brelo that starts paired
    // never loads it (its font file stays out of memory).
    if (!m_codeFontSet) {
        m_code->setFont(ui::monospaced(TextStyle::title2));
        m_codeFontSet = true;
    }
    QWidget::showEvent(event);
}

bool PairingPage::render()
{
    ui::setChecked(m_shareSites, m_form.shareOnConnect());
    ui::setChecked(m_launchAtLogin, m_form.launchOnConnect());
    const QString code = ui::qtext(m_form.code());
    if (m_code->text() != code) {
        m_code->setText(code);
    }
    ui::setChecked(m_consent, m_form.agree());

    Shown next{m_client.vaultUnavailable(), m_client.pairing(),    m_form.code(), m_form.agree(),
               m_form.shareOnConnect(),     m_client.waitSeconds()};
    if (next == m_shown) {
        return false;
    }
    apply(next);
    m_shown = std::move(next);
    return true;
}

void PairingPage::apply(const Shown& next)
{
    const PairingCode verdict(next.code);
    const bool recognised = verdict.value().has_value();

    ui::setText(m_title,
                next.vaultUnavailable ? wording::text(wording::Words::reconnectThisComputer) : "与家人一起使用");
    m_vaultNote->setVisible(next.vaultUnavailable);

    m_options->setEnabled(!next.pairing);
    m_codeBlock->setEnabled(!next.pairing);
    m_clear->setEnabled(!next.code.empty());
    ui::setText(m_guidance, verdict.guidance(next.agree));
    ui::setColour(m_guidance, !recognised && !next.code.empty() ? ui::Tone::orange : ui::Tone::secondary);

    m_consentRow->setEnabled(!next.pairing);
    m_consentRow->setText(next.shareOnConnect ? "我同意将应用时长和前台网站域名共享给配对的家长"
                                              : "我同意将应用时长共享给配对的家长");

    if (next.waitSeconds > 0) {
        m_submit->setText(QString::number(next.waitSeconds) + QStringLiteral(" 秒后重试"));
    } else if (next.pairing) {
        m_submit->setText(QStringLiteral("正在连接…"));
    } else {
        m_submit->setText(QStringLiteral("同意并连接"));
    }
    m_submit->setEnabled(next.agree && recognised && !next.pairing && next.waitSeconds <= 0);
}

void PairingPage::connect()
{
    if (!m_form.agree()) {
        return;
    }
    auto code = m_form.pairingCode().value();
    if (!code) {
        return;
    }
    connectWithForm(m_client, m_form, std::move(*code));
}

void PairingPage::paste()
{
    if (auto text = m_environment.clipboard.text()) {
        // Cut to what the field holds, as typing or pasting into it is: the form's code
        // and the field's text stay the same.
        m_form.setCode(normalisedCode(ui::fitted(*text, m_code->maxLength())));
    }
}

} // namespace brelo
