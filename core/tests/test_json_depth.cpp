/*
 * Checks json_depth::within, which decides from raw text whether bracket nesting stays within
 * json_depth::LIMIT, counting only brackets outside strings and honouring backslash escapes.
 */
#include <gtest/gtest.h>

#include <string>

#include "json_depth.hpp"

namespace qm {
namespace {

// Alternates arrays and objects and closes them in reverse, so nested(3) is [{"k":[1]}].
std::string nested(int depth, const char* inner = "1") {
    std::string s;
    for (int i = 0; i < depth; ++i) s += i % 2 ? "{\"k\":" : "[";
    s += inner;
    for (int i = depth - 1; i >= 0; --i) s += i % 2 ? "}" : "]";
    return s;
}

TEST(JsonDepth, CountsOnlyBracketsOutsideStrings) {
    const struct {
        std::string text;
        bool within;
    } cases[] = {
        {nested(json_depth::LIMIT), true},
        {nested(json_depth::LIMIT + 1), false},
        {"[" + std::string(100, ']') + nested(json_depth::LIMIT), true},  // stray closers earn no credit
        {R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])", true},
        {nested(json_depth::LIMIT, R"("\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[")"), true},
        {nested(json_depth::LIMIT, R"("\\",[1])"), false},  // an escaped backslash ends no string
        {std::string(200000, '['), false},
        {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(json_depth::within(c.text), c.within) << c.text.substr(0, 80);
}

}  // namespace
}  // namespace qm
