#pragma once
// The user's secret store (the keychain): items of generic-password class addressed by
// exactly a service and an account, whose values are bytes readable only by this user on
// this machine. Shaped after the keychain calls; every call answers with a status and
// never prompts the user. Main thread only; the interaction flag is process-wide.
#include "platform/Bytes.h"
#include "platform/Notifications.h"

#include <cstdint>
#include <functional>
#include <string>

namespace brelo {

// The address of one item.
struct SecretQuery {
    std::string service;
    std::string account;

    friend bool operator==(const SecretQuery& a, const SecretQuery& b) = default;
};

// Status numbers, those of the keychain. Implementations use only these.
namespace secretStatus {
inline constexpr std::int32_t success = 0;
// No item matched.
inline constexpr std::int32_t itemNotFound = -25300;
// An item with the same service and account exists already (add).
inline constexpr std::int32_t duplicateItem = -25299;
// The item or the collection that would hold it is locked: the call would need the user.
inline constexpr std::int32_t interactionNotAllowed = -25308;
// There is no secret store to talk to (no service on the bus, no default collection).
inline constexpr std::int32_t notAvailable = -25291;
// A value came back in a form other than bytes.
inline constexpr std::int32_t decode = -26275;
// The store refused the call for another reason.
inline constexpr std::int32_t internalComponent = -2070;
} // namespace secretStatus

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The process-wide setting that allows the store to ask the user (to unlock, to
    // confirm). While it is false an operation that would need the user fails with a
    // status instead.
    virtual std::int32_t userInteractionAllowed(bool& allowed) = 0;
    virtual std::int32_t setUserInteractionAllowed(bool allowed) = 0;

    // Stores a new item; readable only while the store is unlocked, never copied off this
    // machine. duplicateItem when the address is taken.
    virtual std::int32_t add(const SecretQuery& item, ByteView value) = 0;
    // The value of the one item at the address; itemNotFound when there is none.
    virtual std::int32_t copyMatching(const SecretQuery& query, SecretBytes& value) = 0;
    // Deletes every item at the address; itemNotFound when there was none.
    virtual std::int32_t remove(const SecretQuery& query) = 0;

    // Calls the handler on the main thread whenever items may have become readable: the
    // store came up, or a collection was unlocked. For as long as the token is kept.
    virtual ObserverToken observeUnlock(std::function<void()> handler) = 0;
};

} // namespace brelo
