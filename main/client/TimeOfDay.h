#pragma once
// The time of day in the user's locale, as the platform's standard time style shows it
// (hours, minutes and seconds, no date). The formatter is built once, at the first use:
// building one loads the locale's patterns, which costs far more than a formatting.
#include <unicode/uversion.h>

#include <memory>
#include <string>

U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

namespace brelo {

class TimeOfDay {
public:
    TimeOfDay();
    ~TimeOfDay();
    TimeOfDay(const TimeOfDay&) = delete;
    TimeOfDay& operator=(const TimeOfDay&) = delete;

    // The wall clock in seconds since 1970; empty when the locale has no time format.
    // Not const: the formatter keeps a calendar it works in.
    std::string format(double wall);

private:
    std::unique_ptr<icu::DateFormat> m_format;
};

} // namespace brelo
