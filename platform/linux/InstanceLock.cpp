#include "platform/linux/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace brelo {

InstanceLock::InstanceLock(std::filesystem::path file) : m_file(std::move(file)) {}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

InstanceLock::Outcome InstanceLock::tryLock()
{
    if (m_fd >= 0) {
        return Outcome::taken;
    }
    // Close-on-exec: a browser Brelo starts must not hold the lock on after Brelo ended.
    const int fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return Outcome::unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_fd = fd;
        return Outcome::taken;
    }
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Outcome::held : Outcome::unavailable;
}

} // namespace brelo
