// Typed or pasted text in the pairing field. A ready verdict carries six ASCII digits.
#include "main/pairing/PairingCode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using brelo::PairingCode;
    const PairingCode code(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto value = code.value();
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (value.has_value() != (code.kind() == PairingCode::Kind::ready) || code.count() < 0 ||
        (value && (value->size() != 6 || !std::all_of(value->begin(), value->end(), digit)))) {
        std::abort();
    }
    (void)code.guidance(true);
    (void)code.guidance(false);
    return 0;
}
