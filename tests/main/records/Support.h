#pragma once
// Failure messages that show records in their JSON form, and names for tables of cases.
#include "main/records/Reading.h"
#include "main/records/RecordsJson.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace brelo {

template <class T>
void printJson(const T& value, std::ostream* os)
{
    *os << encodeJson(value).value_or("<no JSON form>");
}

inline void PrintTo(const Span& value, std::ostream* os)
{
    printJson(value, os);
}
inline void PrintTo(const Rules& value, std::ostream* os)
{
    printJson(value, os);
}
inline void PrintTo(const LocalData& value, std::ostream* os)
{
    printJson(value, os);
}
inline void PrintTo(const Link& value, std::ostream* os)
{
    printJson(value, os);
}
inline void PrintTo(const Reading& value, std::ostream* os)
{
    *os << value.state << " app=" << value.app.value_or("-") << " name=" << value.name.value_or("-")
        << " site=" << value.site.value_or("-");
}

} // namespace brelo
