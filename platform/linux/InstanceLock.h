#pragma once
// An advisory lock on a file, held by an open descriptor for as long as this object
// lives. The kernel lets go of it when the process ends in any way, a SIGKILL included,
// so a lock whose holder is gone is free at once, whatever the file holds or how old it is.
#include <filesystem>

namespace brelo {

class InstanceLock {
public:
    enum class Outcome {
        taken,       // this process holds the lock now
        held,        // another process holds it
        unavailable, // the file cannot be opened or locked at all
    };

    explicit InstanceLock(std::filesystem::path file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries once, without waiting. Creates the file (0600) when it is missing; never
    // follows a symbolic link in its place.
    Outcome tryLock();

private:
    std::filesystem::path m_file;
    int m_fd = -1;
};

} // namespace brelo
