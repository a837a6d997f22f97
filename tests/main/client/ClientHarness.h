#pragma once
// One controller on fakes of everything it talks to, with the steps the tests repeat:
// a pairing stored by an earlier run, seconds passing, the service's answers.
#include "main/browser/PlatformBrowsers.h"
#include "main/client/Client.h"
#include "main/protocol/Response.h"
#include "platform/fake/FakeBackground.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeHttp.h"
#include "platform/fake/FakeNotifications.h"
#include "platform/fake/FakeScripting.h"
#include "platform/fake/ManualLoop.h"
#include "platform/fake/MemoryFiles.h"
#include "platform/fake/MemorySecretStore.h"
#include "platform/linux/OpenSslCrypto.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace brelo::test {

inline constexpr std::string_view appId = "app.brelo.client";
inline constexpr std::string_view apiBase = "https://family.test/api/";

inline const Link firstLink{"token-1", "child-1", "Mia"};
inline const Link secondLink{"token-2", "child-1", "Mia"};

// The build's second default browser (Firefox on Linux): read and authorised without
// the additional-browsers switch, like Chrome.
inline const std::string otherDefault(BrowserSupport::platformBrowsers().defaults[1].bundleId);
inline const std::string otherDefaultName(BrowserSupport::platformBrowsers().defaults[1].name);

// Real cryptography that can be made to fail one step on demand.
class SwitchableCrypto : public Crypto {
public:
    bool failSeal = false;

    std::optional<Key> randomKey() override { return m_real.randomKey(); }
    std::optional<Uuid> randomUuid() override { return m_real.randomUuid(); }
    std::optional<Bytes> seal(ByteView key, ByteView plaintext) override
    {
        return failSeal ? std::nullopt : m_real.seal(key, plaintext);
    }
    std::optional<Bytes> open(ByteView key, ByteView box) override { return m_real.open(key, box); }
    std::optional<Digest> sha256(ByteView data) override { return m_real.sha256(data); }
    std::optional<std::string> base64(ByteView data) override { return m_real.base64(data); }
    std::optional<Bytes> fromBase64(std::string_view text) override { return m_real.fromBase64(text); }

private:
    OpenSslCrypto m_real;
};

class ClientHarness {
public:
    ClientHarness();
    // Ends the controller first, then answers whatever it still waits for, so that
    // every suspended operation runs to its end and frees itself.
    ~ClientHarness();
    ClientHarness(const ClientHarness&) = delete;
    ClientHarness& operator=(const ClientHarness&) = delete;

    Vault::Platform vault();

    // Leaves a pairing, and its local data unless none is given, as an earlier run would.
    void storePairing(const Link& link = firstLink, const std::optional<LocalData>& local = LocalData{});
    // Constructs the controller on what is stored.
    Client& start();
    // A pairing stored with this local data, then the controller started on it.
    Client& startPaired(const LocalData& local = {}, const Link& link = firstLink);
    Client& client() { return *m_client; }

    // One second passes on both clocks and the timer fires.
    void tick();
    void ticks(int count);
    // Seconds pass, and each sync that starts is refused at once by the service (500),
    // so that no sync holds back or removes a stored span.
    void ticksRefusingSyncs(int count);
    // Seconds pass until a sync waits for its answer (at most `limit`).
    void ticksUntilSync(int limit = 20);

    // The request to the endpoint that waits for its answer, if any.
    std::optional<std::size_t> waiting(std::string_view endpoint) const;
    std::size_t requestsTo(std::string_view endpoint) const;
    nlohmann::json body(std::size_t id) const;
    // Answers the request and lets the loop deliver the answer.
    void answer(std::size_t id, long status, std::string body = {}, HttpHeaders headers = {});
    void answerSync(const Response& response = {});
    void refuseSync(long status = 500);
    // pair() with a code the service accepts with this link.
    void pairWith(const Link& link, bool shareSites);

    // What the last save left in the current pairing's data file.
    std::optional<LocalData> saved();

    std::shared_ptr<fake::FakeApp> showFront(const std::string& bundleId, const std::string& name,
                                             std::int32_t pid = 100);

    ManualLoop loop;
    fake::FakeDesktop desktop;
    fake::FakeNotifications notifications;
    fake::FakeBackground background;
    FakeScripting scripting;
    FakeHttp http{loop};
    fake::MemorySecretStore store;
    // The secret store the controller and the stored pairings use: the one above, unless
    // a test puts a real one in its place before storing or starting.
    SecretStore* secrets = &store;
    fake::MemoryFiles files;
    SwitchableCrypto crypto;

private:
    std::unique_ptr<Client> m_client;
};

// Names a table's rows after their `name` field.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& row) const
    {
        return row.param.name;
    }
};

namespace {
// Failure messages and test names show a table's row by its name. In the unnamed
// namespace, where each test file declares its rows, so that lookup finds it.
template <class Case>
requires requires(const Case& row)
{
    std::string_view(row.name);
}
void PrintTo(const Case& row, std::ostream* os)
{
    *os << row.name;
}
} // namespace

// Spans of `count` seconds each in a row, "active" in one application, from `start`.
std::vector<Span> spansFrom(std::int64_t start, std::size_t count);

// A reply of a browser that shows this address in its front tab.
Descriptor pageReply(const std::string& address);

// The wall clock's whole second at the next tick.
std::int64_t nextTickSecond(fake::FakeDesktop& desktop);

} // namespace brelo::test

namespace brelo {
// Failure messages show spans in their JSON form.
void PrintTo(const Span& span, std::ostream* os);
} // namespace brelo
