// The body of a reply with status 200, read as each endpoint's reply. A reply that reads
// must write out again as the same record.
#include "main/protocol/MessagesJson.h"
#include "main/protocol/Response.h"
#include "main/protocol/Verified.h"
#include "main/records/Link.h"
#include "main/records/RecordsJson.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <class Reply>
void readBack(std::string_view text)
{
    const auto reply = brelo::decodeJson<Reply>(text);
    if (!reply) {
        return;
    }
    const auto written = brelo::encodeJson(*reply);
    if (!written || brelo::decodeJson<Reply>(*written) != reply) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    readBack<brelo::Link>(text);
    readBack<brelo::Verified>(text);
    readBack<brelo::Response>(text);
    return 0;
}
