#pragma once
// One Brelo per user. The first launch holds a lock on a file and listens on a local
// socket, both in the user's runtime folder; a later launch finds the lock held, asks the
// running one to show its window and ends. The lock ends with its holder, however that
// ends.
#include "platform/linux/InstanceLock.h"
#include "platform/linux/InstanceSocket.h"

#include <QString>

#include <functional>
#include <memory>

namespace brelo {

class SingleInstance {
public:
    // The socket and lock are named after the application identifier, in
    // $XDG_RUNTIME_DIR (else the temporary folder, with the user id in the name).
    explicit SingleInstance(const QString& appId);

    // true when another instance runs: it has been asked to show its window (if it
    // answered within a few seconds) and this one should end. false when this is the
    // only instance: it should run and call listen().
    bool handOver();
    // Calls reopen on the main thread whenever a later launch asks.
    void listen(std::function<void()> reopen);

private:
    std::filesystem::path m_socketFile;
    InstanceLock m_lock;
    std::unique_ptr<InstanceSocket> m_socket;
};

} // namespace brelo
