#pragma once
// One Brelo per user. The first launch holds a lock file and listens on a local socket,
// both in the user's runtime folder; a later launch finds the lock taken, asks the
// running one to show its window and ends.
#include <QLocalServer>
#include <QLockFile>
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
    bool askRunning();

    QString m_socket;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace brelo
