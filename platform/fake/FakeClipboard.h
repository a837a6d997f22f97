#pragma once
// A clipboard whose content the test sets; it counts how often it was read.
#include "platform/Clipboard.h"

#include <utility>

namespace brelo::fake {

class FakeClipboard : public Clipboard {
public:
    std::optional<std::string> text() override
    {
        ++m_reads;
        return m_text;
    }

    void setText(std::optional<std::string> text) { m_text = std::move(text); }
    int reads() const { return m_reads; }

private:
    std::optional<std::string> m_text;
    int m_reads = 0;
};

} // namespace brelo::fake
