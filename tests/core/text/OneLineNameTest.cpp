#include "core/text/OneLineName.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

TEST(OneLineName, BreaksAndDirectionControlsBecomeSpaces)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"a\nb\rc\td", "a b c d"},
        {"x\x1B[31my\x7F", "x [31my "},
        {"c1\xC2\x85"
         "end",
         "c1 end"},                           // NEL
        {"l\u2028p\u2029q", "l p q"},         // line and paragraph separators
        {"\u202Eexe.txt\u202C", " exe.txt "}, // override and pop
        {"\u2066iso\u2069\u200F", " iso  "},  // isolates and a mark
        {"bad\xFFutf8", "bad\uFFFDutf8"},
        {"caf\u00E9 \U0001F600", "caf\u00E9 \U0001F600"}, // ordinary text untouched
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(OneLineName::cleaned(in), out) << in;
}

TEST(OneLineName, CutsAtUserPerceivedCharacters)
{
    EXPECT_EQ(OneLineName::cleaned(std::string(120, 'a')), std::string(120, 'a'));
    EXPECT_EQ(OneLineName::cleaned(std::string(121, 'a')), std::string(120, 'a'));
    EXPECT_EQ(OneLineName::cleaned(""), "");

    // A letter with a combining accent and a family emoji each count as one character and
    // are never split.
    std::string accented;
    for (int i = 0; i < 130; ++i)
        accented += "e\u0301";
    std::string expected;
    for (int i = 0; i < 120; ++i)
        expected += "e\u0301";
    EXPECT_EQ(OneLineName::cleaned(accented), expected);

    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(OneLineName::cleaned("ab" + family + "cd", 3), "ab" + family);
}

} // namespace
} // namespace varnelle
