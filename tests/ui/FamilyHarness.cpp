#include "tests/ui/FamilyHarness.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

namespace brelo::test {
namespace {

constexpr std::string_view appId = "app.brelo.client";
constexpr std::string_view apiBase = "https://family.test/api/";

} // namespace

FamilyHarness::FamilyHarness() = default;

FamilyHarness::~FamilyHarness()
{
    while (http.pendingCount() != 0) {
        http.reply(http.oldest(), 500, "");
        loop.runPending();
    }
    while (background.runNext()) {
        loop.runPending();
    }
    settle();
    m_family.reset();
    m_form.reset();
    m_client.reset();
}

Vault::Platform FamilyHarness::vault()
{
    return Vault::Platform{store, files, crypto, std::string(appId)};
}

void FamilyHarness::storePairing(const LocalData& local, const Link& link)
{
    auto slot = Vault::prepare(vault());
    ASSERT_TRUE(slot);
    ASSERT_TRUE(Vault::activate(vault(), link, *slot));
    ASSERT_TRUE(Vault::save(vault(), local, link));
}

Family& FamilyHarness::start(const std::string& version)
{
    m_client = std::make_unique<Client>(ClientPlatform{desktop, notifications, loop, background, scripting, http,
                                                       vault(), std::string(appId), std::string(apiBase)});
    m_form = std::make_unique<FamilyForm>(loginItems);
    m_family = std::make_unique<Family>(*m_client, *m_form,
                                        FamilyEnvironment{clipboard, desktopStatus, [this] { ++quits; },
                                                          [this] { ++consoleOpens; }, "family.example", version, tray,
                                                          "~/.config/autostart"});
    m_family->show();
    settle();
    return *m_family;
}

void FamilyHarness::settle()
{
    // A render may close a dialog, whose closing changes the form and asks for another
    // render: a few rounds deliver every chain there is.
    for (int round = 0; round < 5; ++round) {
        loop.runPending();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void FamilyHarness::tick()
{
    desktop.advance(1.0);
    loop.advance(1.0);
    settle();
}

std::optional<std::size_t> FamilyHarness::waiting(std::string_view endpoint) const
{
    for (const std::size_t id : http.pending()) {
        if (http.request(id).url == std::string(apiBase) + std::string(endpoint)) {
            return id;
        }
    }
    return std::nullopt;
}

void FamilyHarness::answer(std::size_t id, long status, std::string body, HttpHeaders headers)
{
    http.reply(id, status, std::move(body), std::move(headers));
    settle();
}

bool FamilyHarness::shown(const char* identifier)
{
    const QWidget* widget = find<QWidget>(identifier);
    return widget != nullptr && widget->isVisibleTo(m_family.get());
}

std::vector<std::string> FamilyHarness::misfitTexts()
{
    std::vector<std::string> misfits;
    for (const QLabel* label : m_family->findChildren<QLabel*>()) {
        if (!label->wordWrap() || !label->isVisibleTo(m_family.get()) ||
            label->objectName() == QStringLiteral("limits-text")) {
            continue;
        }
        if (label->height() != label->heightForWidth(label->width())) {
            misfits.push_back(label->text().toStdString());
        }
    }
    return misfits;
}

std::string textOf(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text().toStdString();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        // A checkbox whose text wraps beside it is named by that text.
        return (button->text().isEmpty() ? button->accessibleName() : button->text()).toStdString();
    }
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        return field->text().toStdString();
    }
    return {};
}

} // namespace brelo::test
