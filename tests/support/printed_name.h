// Names of parameterised tests from how their parameter prints (its
// PrintTo): letters and digits stay, every other run of characters becomes
// one '_', so that a case's name reads as its parameter does and never
// shows the parameter's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

inline std::string identifier_of(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c))
            out += static_cast<char>(c);
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? "none" : out;
}

struct printed_name {
    template <class P>
    std::string operator()(const testing::TestParamInfo<P>& info) const
    {
        return identifier_of(testing::PrintToString(info.param));
    }
};

// For tables where two cases print alike: the case's place in the table
// after its printed form.
struct printed_name_and_place {
    template <class P>
    std::string operator()(const testing::TestParamInfo<P>& info) const
    {
        return identifier_of(testing::PrintToString(info.param)) + "_" + std::to_string(info.index);
    }
};
