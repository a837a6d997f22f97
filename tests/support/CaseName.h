#pragma once
// Names the rows of a table of cases after the sentence in their `name` field.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace brelo {

// A test name from the sentence that names a case.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

} // namespace brelo
