#include "platform/linux/wlroots/SwayIpc.h"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace brelo {
namespace {

constexpr std::string_view magic = "i3-ipc";
constexpr std::uint32_t runCommand = 0;
constexpr std::uint32_t getTree = 4;
// A tree of a few hundred windows is well under this; a larger length is not sway's.
constexpr std::uint32_t longestReply = 64U * 1024U * 1024U;

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    pollfd ready{fd, events, 0};
    int result = 0;
    do {
        result = ::poll(&ready, 1, millisecondsLeft(deadline));
    } while (result < 0 && errno == EINTR);
    return result > 0 && (ready.revents & events) != 0;
}

bool sendAll(int fd, const char* data, std::size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        if (!waitFor(fd, POLLOUT, deadline)) {
            return false;
        }
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receiveAll(int fd, char* data, std::size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        if (!waitFor(fd, POLLIN, deadline)) {
            return false;
        }
        const ssize_t got = ::recv(fd, data, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

std::unique_ptr<SwayIpc> SwayIpc::open()
{
    const char* path = std::getenv("SWAYSOCK");
    if (path == nullptr || path[0] != '/' || std::strlen(path) >= sizeof(sockaddr_un::sun_path)) {
        return nullptr;
    }
    std::unique_ptr<SwayIpc> ipc(new SwayIpc(path));
    if (!ipc->connect()) {
        return nullptr;
    }
    return ipc;
}

SwayIpc::~SwayIpc()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool SwayIpc::connect()
{
    if (m_fd >= 0) {
        return true;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    ucred peer{};
    socklen_t peerSize = sizeof(peer);
    // What is sent there moves windows: only this user's own compositor may get it.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

std::optional<nlohmann::json> SwayIpc::ask(std::uint32_t type, std::string_view payload)
{
    // One new connection after a broken one: sway may have restarted its IPC.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connect()) {
            return std::nullopt;
        }
        const auto deadline = Clock::now() + std::chrono::milliseconds(answerMilliseconds);
        std::string message(magic);
        const auto length = static_cast<std::uint32_t>(payload.size());
        message.append(reinterpret_cast<const char*>(&length), sizeof(length));
        message.append(reinterpret_cast<const char*>(&type), sizeof(type));
        message.append(payload);

        std::array<char, magic.size() + 2 * sizeof(std::uint32_t)> header{};
        if (sendAll(m_fd, message.data(), message.size(), deadline) &&
            receiveAll(m_fd, header.data(), header.size(), deadline) &&
            std::string_view(header.data(), magic.size()) == magic) {
            std::uint32_t replyLength = 0;
            std::uint32_t replyType = 0;
            std::memcpy(&replyLength, header.data() + magic.size(), sizeof(replyLength));
            std::memcpy(&replyType, header.data() + magic.size() + sizeof(replyLength), sizeof(replyType));
            std::string reply(replyLength <= longestReply ? replyLength : 0, '\0');
            if (replyType == type && replyLength <= longestReply &&
                receiveAll(m_fd, reply.data(), reply.size(), deadline)) {
                auto parsed = nlohmann::json::parse(reply, nullptr, false);
                if (!parsed.is_discarded()) {
                    return parsed;
                }
            }
        }
        // A half-read answer leaves the stream out of step.
        ::close(m_fd);
        m_fd = -1;
        if (millisecondsLeft(deadline) == 0) {
            break;
        }
    }
    return std::nullopt;
}

std::optional<nlohmann::json> SwayIpc::tree()
{
    return ask(getTree, {});
}

bool SwayIpc::run(std::string_view commands)
{
    const auto reply = ask(runCommand, commands);
    if (!reply || !reply->is_array() || reply->empty()) {
        return false;
    }
    for (const auto& outcome : *reply) {
        const auto success = outcome.find("success");
        if (!outcome.is_object() || success == outcome.end() || !success->is_boolean() || !success->get<bool>()) {
            return false;
        }
    }
    return true;
}

} // namespace brelo
