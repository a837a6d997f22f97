#pragma once
// The channel a later launch uses to ask the running instance to show its window: a Unix
// stream socket at a path (in the user's runtime folder, beside the instance lock). Both
// ends check, by the kernel's credentials of the other end, that it runs as this user, and
// refuse anything else: a socket of another user in the way is never spoken to, and no
// other user's process can show the window.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

namespace brelo {

class InstanceSocket {
public:
    // Sends the show request to whoever listens at file, as this user; true once it is
    // sent, false when nobody of this user listens there (or it did not accept within the
    // limit).
    static bool ask(const std::filesystem::path& file, std::chrono::milliseconds limit);

    explicit InstanceSocket(std::filesystem::path file);
    ~InstanceSocket();
    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;

    // Replaces a socket left at the path (the caller holds the instance lock, so nobody
    // uses it) and listens there, calling onShow on the main loop for every show request
    // of this user. false when the socket cannot be made.
    bool listen(std::function<void()> onShow);

private:
    struct Client {
        std::unique_ptr<QSocketNotifier> notifier;
        std::string received;
    };

    void acceptPending();
    void readFrom(int fd);
    void drop(int fd);

    std::filesystem::path m_file;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onShow;
    std::map<int, Client> m_clients;
};

} // namespace brelo
