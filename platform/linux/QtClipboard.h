#pragma once
// The clipboard through Qt. Main thread only, while the application object exists.
#include "platform/Clipboard.h"

namespace brelo {

class QtClipboard final : public Clipboard {
public:
    std::optional<std::string> text() override;
};

} // namespace brelo
