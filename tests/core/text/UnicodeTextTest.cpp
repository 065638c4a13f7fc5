#include "core/text/UnicodeText.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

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

    // Every ASCII character lowercases as Unicode says, alone and beside a non-ASCII one.
    for (int c = 0; c < 0x80; ++c) {
        const std::string ascii(1, static_cast<char>(c));
        auto expected = icu::UnicodeString::fromUTF8(ascii + "\xC3\x89");
        expected.toLower(icu::Locale::getRoot());
        std::string lower;
        expected.toUTF8String(lower);
        EXPECT_EQ(UnicodeText::lowercased(ascii + "\xC3\x89"), lower) << c;
        EXPECT_EQ(UnicodeText::lowercased(ascii), lower.substr(0, lower.size() - 2)) << c;
    }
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
