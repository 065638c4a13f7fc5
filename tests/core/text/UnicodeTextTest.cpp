#include "core/text/UnicodeText.h"

#include <gtest/gtest.h>

namespace varnelle {
namespace {

TEST(UnicodeText, FullLowerCasing)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Firefox", "firefox"},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},               // ÉTÉ
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"}, // ΣΑΣ → σας (final sigma)
        {"\xC4\xB0", "i\xCC\x87"},                                // İ → i + combining dot
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"}, // invalid byte → U+FFFD
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(UnicodeText::lowercased(in), out) << in;
}

TEST(UnicodeText, AlphanumericsAndTrimming)
{
    EXPECT_EQ(UnicodeText::alphanumericsOnly("a_b-c 1\xC2\xB2!\xE2\x80\x94"), "abc1\xC2\xB2");
    EXPECT_EQ(UnicodeText::alphanumericsOnly("e\xCC\x81"), "e\xCC\x81"); // marks stay
    EXPECT_EQ(UnicodeText::trimmedSpacesAndTabs("\t\xE3\x80\x80 x y \xC2\xA0"), "x y");
    EXPECT_EQ(UnicodeText::trimmedSpacesAndTabs("\nx\n"), "\nx\n"); // line breaks stay
}

} // namespace
} // namespace varnelle
