// An address as a browser reports it, reduced to the domain that may be shared: when there
// is one, it is printable ASCII without spaces, slashes or an "@".
#include "main/browser/BrowserSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto domain = brelo::BrowserSupport::domain(std::string(reinterpret_cast<const char*>(data), size));
    const auto plain = [](char c) { return c > ' ' && c < 0x7f && c != '/' && c != '@'; };
    if (domain && (domain->empty() || !std::all_of(domain->begin(), domain->end(), plain))) {
        std::abort();
    }
    return 0;
}
