/*
 * Holds OptionalText to the behaviour of std::optional<std::string>. The first test compares each
 * pair from a shared table of values, and the others cover copying, moving, resetting and
 * printing.
 */
#include "core/base/OptionalText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace varnelle;

namespace {

// Absent, empty and two different texts: what std::optional<std::string> tells apart.
const std::vector<std::optional<std::string>> kValues{std::nullopt, "", "Folder", "Folder "};

} // namespace

TEST(OptionalText, ComparesAndHashesAsTheOptionalItStandsFor)
{
    for (const auto& a : kValues) {
        const OptionalText text(a);
        EXPECT_EQ(text.has_value(), a.has_value());
        EXPECT_EQ(text.toOptional(), a);
        EXPECT_EQ(hashAll(text), hashAll(a)) << a.value_or("(absent)");
        EXPECT_EQ(text == std::nullopt, !a.has_value());
        for (const auto& b : kValues) {
            const bool same = a == b;
            EXPECT_EQ(text == OptionalText(b), same);
            EXPECT_EQ(text == b, same);
            EXPECT_EQ(b == text, same);
            // A plain string can't stand for absence, so these two forms are tried only when b
            // holds a text; dereferencing an absent b would be undefined.
            if (b) {
                EXPECT_EQ(text == *b, same);
                EXPECT_EQ(text == b->c_str(), same);
            }
        }
    }
}

TEST(OptionalText, CopiesOwnTheirTextAndAMovedFromTextIsAbsent)
{
    OptionalText original("Folder");
    OptionalText copy = original;
    *copy += "s";
    // The append went to the copy's own text; shared storage would have made this "Folders" too.
    EXPECT_EQ(original, "Folder");
    EXPECT_EQ(copy, "Folders");

    copy = original;
    EXPECT_EQ(copy, "Folder");
    // Going through a reference makes the next line a self-assignment, which must not drop the old
    // text before copying it.
    auto& self = copy;
    copy = self;
    EXPECT_EQ(copy, "Folder");

    OptionalText moved = std::move(copy);
    EXPECT_EQ(moved, "Folder");
    EXPECT_FALSE(copy.has_value()); // NOLINT(bugprone-use-after-move): the state is defined
    moved = std::nullopt;
    EXPECT_FALSE(moved);
    EXPECT_EQ(moved.value_or("none"), "none");
    EXPECT_THROW(moved.value(), std::bad_optional_access);

    original.reset();
    EXPECT_EQ(original, std::nullopt);
}

TEST(OptionalText, PrintsForFailureMessages)
{
    std::ostringstream out;
    out << OptionalText() << ' ' << OptionalText("a \"b\"");
    // Quotes inside the text are escaped, and an absent text prints as a bare word without quotes.
    EXPECT_EQ(out.str(), "nullopt \"a \\\"b\\\"\"");
}
