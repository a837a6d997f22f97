#pragma once
// The Secret Service (gnome-keyring, KeePassXC, ...) on the session bus, through libsecret.
// Items carry the attributes "service" and "account" and are matched by exactly those.
// Nothing here ever asks the user: items are looked up without unlocking, a locked item
// or default collection answers interactionNotAllowed at once, and any prompt the
// service hands back is refused unseen. The interaction flag is therefore only kept for
// callers that save and restore it. Unlocking is followed on the session bus: the
// service's name gaining an owner, and a collection's changes.
#include "platform/SecretStore.h"

#include <memory>

namespace brelo {

class LibsecretStore : public SecretStore {
public:
    LibsecretStore();
    ~LibsecretStore() override;
    LibsecretStore(const LibsecretStore&) = delete;
    LibsecretStore& operator=(const LibsecretStore&) = delete;

    std::int32_t userInteractionAllowed(bool& allowed) override;
    std::int32_t setUserInteractionAllowed(bool allowed) override;
    std::int32_t add(const SecretQuery& item, ByteView value) override;
    std::int32_t copyMatching(const SecretQuery& query, SecretBytes& value) override;
    std::int32_t remove(const SecretQuery& query) override;
    // Signals are delivered through GLib's default main context, which Qt's event loop
    // runs; nothing arrives where no one runs it.
    ObserverToken observeUnlock(std::function<void()> handler) override;

private:
    struct Connection;
    // The service proxy, opened on first use and again after the service went away.
    Connection& connection();

    std::unique_ptr<Connection> m_connection;
    bool m_interactionAllowed = true;
};

} // namespace brelo
