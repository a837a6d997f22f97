#pragma once
// Files on a POSIX file system. The data home follows the XDG base-directory rules.
#include "platform/Files.h"

#include <memory>
#include <optional>

namespace brelo {

class PosixFiles : public Files {
public:
    // Takes the data home from the environment once: $XDG_DATA_HOME when it is an
    // absolute path, else $HOME/.local/share when HOME is one, else none (ENOENT on use).
    PosixFiles();
    explicit PosixFiles(std::filesystem::path dataHome);
    ~PosixFiles() override;
    PosixFiles(const PosixFiles&) = delete;
    PosixFiles& operator=(const PosixFiles&) = delete;

    int dataHome(std::filesystem::path& folder) override;
    int createDirectories(const std::filesystem::path& folder) override;
    bool exists(const std::filesystem::path& file) override;
    int read(const std::filesystem::path& file, Bytes& content) override;
    // Also removes the temporaries of the same file that writes killed before their
    // rename left behind, once they are a minute old. The folder stays open for the next
    // write (and its sync) as long as its path names it.
    int writeAtomically(const std::filesystem::path& file, ByteView content) override;
    int remove(const std::filesystem::path& file) override;

private:
    struct HeldFolder;

    // The folder the file goes in, opened anew unless the one held is still at its path.
    int folderOf(const std::filesystem::path& file, int& folderFd);

    std::optional<std::filesystem::path> m_dataHome;
    std::unique_ptr<HeldFolder> m_folder;
};

} // namespace brelo
