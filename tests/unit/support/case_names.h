// Names for the cases of a parameterised test that are the same on every run and say what
// the case holds, so that ctest -R, --rerun-failed and the scheduler's timings can go by them.
#pragma once

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace testing_support {

// A test name from any text: letters and digits as they stand, every other byte as _ and
// its two hex digits (so that two texts never give one name), and an empty text as _.
inline std::string testNameOf(std::string_view text)
{
    if (text.empty())
        return "_";
    std::string name;
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            name += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "_%02X", c);
            name += escaped;
        }
    }
    return name;
}

// The fourth argument of INSTANTIATE_TEST_SUITE_P: names each case by describe(case).
template<typename Describe> struct CaseNamedBy {
    Describe describe;

    template<typename Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return testNameOf(describe(info.param));
    }
};

template<typename Describe> CaseNamedBy(Describe) -> CaseNamedBy<Describe>;

// Names a parameterised case after its `name` field, which is a test name already.
struct CaseName {
    template<typename Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

} // namespace testing_support
