#pragma once
// sway's IPC socket (SWAYSOCK): its window tree and its commands, asked synchronously
// with a time limit. Only a socket whose other end runs as this user is spoken to.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brelo {

class SwayIpc {
public:
    // How long one question may take, in milliseconds.
    static constexpr int answerMilliseconds = 500;

    // Nothing when SWAYSOCK is unset or does not lead to this user's sway.
    static std::unique_ptr<SwayIpc> open();
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    // The layout tree (GET_TREE); nothing when sway does not answer.
    std::optional<nlohmann::json> tree();
    // Runs the commands (RUN_COMMAND); true when sway ran every one.
    bool run(std::string_view commands);

private:
    explicit SwayIpc(std::string path) : m_path(std::move(path)) {}
    std::optional<nlohmann::json> ask(std::uint32_t type, std::string_view payload);
    bool connect();

    std::string m_path;
    int m_fd = -1;
};

} // namespace brelo
