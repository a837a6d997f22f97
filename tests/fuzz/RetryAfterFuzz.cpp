// The Retry-After header of a reply that is not a success, against a reading of its own:
// a value exactly when the text is an optional sign and digits that fit 64 bits.
#include "main/protocol/Post.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::optional<std::int64_t> expected(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr __int128 largest = std::numeric_limits<std::int64_t>::max();
    __int128 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > largest + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value > largest) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace brelo;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto outcome = postDetail::acceptedBody(HttpReply{429, {{"Retry-After", text}}, ""});
    const Failure* failure = outcome ? nullptr : outcome.error().failure();
    if (failure == nullptr || failure->code != 429 || failure->retryAfter != expected(text)) {
        std::abort();
    }
    return 0;
}
