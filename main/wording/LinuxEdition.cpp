#include "main/wording/Wording.h"

namespace brelo::wording {

Edition edition()
{
    return Edition::linuxDesktop;
}

} // namespace brelo::wording
