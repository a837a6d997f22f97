// The streaming reader of the local data against the tree reader it stands in for: the
// two must agree on every text.
#include "main/records/LocalDataReader.h"
#include "main/records/RecordsJson.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace brelo;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto tree = parseJson(text);
    const std::optional<LocalData> expected = tree ? fromJson<LocalData>(*tree) : std::nullopt;
    if (readLocalData(text) != expected) {
        std::abort();
    }
    return 0;
}
