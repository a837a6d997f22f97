#include "platform/linux/InstanceSocket.h"

#include <QSocketNotifier>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace brelo {
namespace {

constexpr std::string_view showRequest = "show\n";

std::optional<sockaddr_un> addressOf(const std::filesystem::path& file)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = file.native();
    // The path must fit with its terminating zero.
    if (name.empty() || name.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    return address;
}

bool peerIsThisUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) &&
           peer.uid == ::getuid();
}

bool waitFor(int fd, short events, std::chrono::milliseconds limit)
{
    pollfd entry{fd, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && (entry.revents & events) != 0;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

bool InstanceSocket::ask(const std::filesystem::path& file, std::chrono::milliseconds limit)
{
    const auto address = addressOf(file);
    if (!address) {
        return false;
    }
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) {
        return false;
    }
    // A listener whose backlog is full answers EAGAIN at once: that is "not now", as is
    // a connection still in progress after the limit.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        if (errno != EAGAIN && errno != EINPROGRESS) {
            return false;
        }
        int error = 0;
        socklen_t size = sizeof(error);
        if (!waitFor(socket.get(), POLLOUT, limit) ||
            ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return false;
        }
    }
    if (!peerIsThisUser(socket.get())) {
        return false;
    }
    // A few bytes into an empty socket buffer: all of it goes at once or nothing does.
    return ::send(socket.get(), showRequest.data(), showRequest.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(showRequest.size());
}

InstanceSocket::InstanceSocket(std::filesystem::path file) : m_file(std::move(file)) {}

InstanceSocket::~InstanceSocket()
{
    while (!m_clients.empty()) {
        drop(m_clients.begin()->first);
    }
    m_notifier.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool InstanceSocket::listen(std::function<void()> onShow)
{
    const auto address = addressOf(m_file);
    if (m_fd >= 0 || !address) {
        return false;
    }
    // Only a socket is removed: any other file in its place is not ours to delete.
    struct stat status {};
    if (::lstat(m_file.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
        ::unlink(m_file.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // The file is this user's alone; the peer check below holds even before the chmod.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::chmod(m_file.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_onShow = std::move(onShow);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { acceptPending(); });
    return true;
}

void InstanceSocket::acceptPending()
{
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this, fd] { readFrom(fd); });
        m_clients.emplace(fd, Client{std::move(notifier), {}});
    }
}

void InstanceSocket::readFrom(int fd)
{
    const auto client = m_clients.find(fd);
    if (client == m_clients.end()) {
        return;
    }
    std::string& received = client->second.received;
    char bytes[16];
    const ssize_t count = ::recv(fd, bytes, sizeof(bytes), 0);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (count > 0) {
        received.append(bytes, static_cast<std::size_t>(count));
        // One short line is all a client may say; wait only while it can still be the request.
        if (received.size() < showRequest.size() && showRequest.starts_with(received)) {
            return;
        }
    }
    const bool show = received == showRequest;
    // Called from the client's own notifier, which may not be deleted under itself.
    QSocketNotifier* notifier = client->second.notifier.release();
    notifier->setEnabled(false);
    notifier->deleteLater();
    drop(fd);
    if (show) {
        m_onShow();
    }
}

void InstanceSocket::drop(int fd)
{
    const auto client = m_clients.find(fd);
    if (client == m_clients.end()) {
        return;
    }
    // The notifier goes (or is switched off) before its descriptor closes, so the loop
    // never polls a closed one.
    client->second.notifier.reset();
    m_clients.erase(client);
    ::close(fd);
}

} // namespace brelo
