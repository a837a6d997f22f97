#pragma once
// The family window on a controller whose platform is all fakes (real cryptography): a
// pairing stored by an earlier run, the service's answers, seconds passing, and the
// window's controls found by their identifiers.
#include "main/client/Client.h"
#include "platform/fake/FakeBackground.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeDesktopStatus.h"
#include "platform/fake/FakeHttp.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakeNotifications.h"
#include "platform/fake/FakeScripting.h"
#include "platform/fake/ManualLoop.h"
#include "platform/fake/MemoryFiles.h"
#include "platform/fake/MemorySecretStore.h"
#include "platform/linux/OpenSslCrypto.h"
#include "ui/Family.h"
#include "ui/FamilyForm.h"

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brelo::test {

inline const Link paired{"token-1", "小明", "MacBook Air"};

class FamilyHarness {
public:
    FamilyHarness();
    // Answers whatever the controller still waits for while everything lives, so every
    // operation in flight ends and frees itself.
    ~FamilyHarness();
    FamilyHarness(const FamilyHarness&) = delete;
    FamilyHarness& operator=(const FamilyHarness&) = delete;

    Vault::Platform vault();
    // Leaves a pairing and its local data, as an earlier run would.
    void storePairing(const LocalData& local = {}, const Link& link = paired);
    // Builds the controller, the form and the shown view on what is stored.
    Family& start(const std::string& version = "0.1.0");

    Client& client() { return *m_client; }
    FamilyForm& form() { return *m_form; }
    Family& family() { return *m_family; }

    // Delivers what is waiting: answers on the main loop and the view's renders.
    void settle();
    // One second passes on both clocks and the timer fires.
    void tick();

    // The pending request to the endpoint, if any.
    std::optional<std::size_t> waiting(std::string_view endpoint) const;
    void answer(std::size_t id, long status, std::string body = {}, HttpHeaders headers = {});

    // The view's control with this identifier; fails the test when there is none.
    template <class T>
    T* find(const char* identifier)
    {
        T* found = m_family->findChild<T*>(QString::fromUtf8(identifier));
        EXPECT_NE(found, nullptr) << identifier;
        return found;
    }
    // Whether the control is shown in the window as it stands.
    bool shown(const char* identifier);
    // The shown wrapping texts whose labels are not exactly as tall as their text needs
    // (clipped or padded); the scrolling limits list is left out.
    std::vector<std::string> misfitTexts();

    // Whether the view is told of a tray; set before start.
    bool tray = true;
    ManualLoop loop;
    fake::FakeDesktop desktop;
    fake::FakeDesktopStatus desktopStatus;
    fake::FakeNotifications notifications;
    fake::FakeBackground background;
    FakeScripting scripting;
    FakeHttp http{loop};
    fake::MemorySecretStore store;
    fake::MemoryFiles files;
    OpenSslCrypto crypto;
    fake::FakeLoginItems loginItems;
    fake::FakeClipboard clipboard;
    int quits = 0;
    int consoleOpens = 0;

private:
    std::unique_ptr<Client> m_client;
    std::unique_ptr<FamilyForm> m_form;
    std::unique_ptr<Family> m_family;
};

// The text of a label, a button or a field, as UTF-8.
std::string textOf(const QWidget* widget);

} // namespace brelo::test
