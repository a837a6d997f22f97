#include "main/client/TimeOfDay.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

namespace brelo {

TimeOfDay::TimeOfDay() = default;

TimeOfDay::~TimeOfDay() = default;

std::string TimeOfDay::format(double wall)
{
    // On first use: a Brelo that never syncs loads no time patterns.
    if (!m_format) {
        m_format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium));
        if (!m_format) {
            return {};
        }
    }
    icu::UnicodeString text;
    m_format->format(wall * 1000.0, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace brelo
