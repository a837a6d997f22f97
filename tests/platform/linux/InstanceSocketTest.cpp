// The socket a later launch asks the running instance through, against the kernel's own
// Unix sockets: what is a show request, and that another user is refused at either end.
#include "platform/linux/InstanceSocket.h"
#include "tests/platform/linux/TempFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace brelo {
namespace {

using namespace std::chrono_literals;

constexpr uid_t otherUser = 1000;

sockaddr_un addressOf(const std::filesystem::path& file)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, file.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// A connected client that says bytes and then nothing more; -1 when it cannot connect.
int sayAndStop(const std::filesystem::path& file, const std::string& bytes)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(file);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()) ||
        ::shutdown(fd, SHUT_WR) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// Whether the other end has closed the connection, without waiting.
bool closedByPeer(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&entry, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

class InstanceSocketTest : public testing::Test {
protected:
    // Runs the main loop until the condition holds or the limit passes.
    static bool deliverUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        return true;
    }

    int argc = 1;
    char name[16] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    test::TempFolder folder;
    std::filesystem::path file = folder.path() / "brelo.socket";
    int shown = 0;
};

TEST_F(InstanceSocketTest, OnlyAWholeShowLineShowsTheWindow)
{
    // A socket left by an instance that died is replaced.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(file);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    EXPECT_FALSE(InstanceSocket::ask(file, 1s)) << "nobody listens on a stale socket";

    InstanceSocket socket(file);
    ASSERT_TRUE(socket.listen([this] { ++shown; }));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    for (const std::string said : {"", "sho", "shout\n", "show", "SHOW\n"}) {
        SCOPED_TRACE("said \"" + said + "\"");
        const int fd = sayAndStop(file, said);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(deliverUntil([fd] { return closedByPeer(fd); })) << "the listener hangs up";
        ::close(fd);
        EXPECT_EQ(shown, 0);
    }
    for (int request = 1; request <= 3; ++request) {
        ASSERT_TRUE(InstanceSocket::ask(file, 1s));
        EXPECT_TRUE(deliverUntil([this, request] { return shown == request; }));
    }
}

TEST_F(InstanceSocketTest, NeitherEndTalksToAnotherUser)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "acts as another user, which takes root";
    }
    ASSERT_EQ(::chown(folder.path().c_str(), otherUser, otherUser), 0);

    // Another user's client, let past the file's permissions: the listener hangs up unheard.
    {
        InstanceSocket socket(file);
        ASSERT_TRUE(socket.listen([this] { ++shown; }));
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        const pid_t client = ::fork();
        ASSERT_GE(client, 0);
        if (client == 0) {
            if (::setresgid(otherUser, otherUser, otherUser) != 0 ||
                ::setresuid(otherUser, otherUser, otherUser) != 0) {
                ::_exit(2);
            }
            const int fd = sayAndStop(file, "show\n");
            pollfd entry{fd, POLLIN, 0};
            char byte = 0;
            // Hung up on unread: the kernel says so as a reset rather than an end.
            ::_exit(fd < 0 ? 3 : ::poll(&entry, 1, 10000) == 1 && ::recv(fd, &byte, 1, 0) <= 0 ? 0 : 1);
        }
        int status = -1;
        EXPECT_TRUE(deliverUntil([&] { return ::waitpid(client, &status, WNOHANG) == client; }));
        EXPECT_EQ(status, 0) << "the other user's client was hung up on";
        EXPECT_EQ(shown, 0);
    }

    // Another user's listener in the way: the request is not sent to it.
    std::filesystem::remove(file);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t listener = ::fork();
    ASSERT_GE(listener, 0);
    if (listener == 0) {
        const sockaddr_un address = addressOf(file);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::setresgid(otherUser, otherUser, otherUser) != 0 || ::setresuid(otherUser, otherUser, otherUser) != 0 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::chmod(file.c_str(), 0666) != 0 || ::listen(fd, 4) != 0 || ::write(ready[1], "r", 1) != 1) {
            ::_exit(1);
        }
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    pollfd entry{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 10000), 1);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's listener is up";
    ::close(ready[0]);
    const int probe = sayAndStop(file, "");
    EXPECT_GE(probe, 0) << "the listener can be reached";
    ::close(probe);
    EXPECT_FALSE(InstanceSocket::ask(file, 1s));
    ::kill(listener, SIGKILL);
    ::waitpid(listener, nullptr, 0);
}

} // namespace
} // namespace brelo
