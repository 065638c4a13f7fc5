/*
 * Holds CompactText to the behaviour of std::string, with std::string itself as the reference. One
 * set of sample texts runs through reading, comparing, hashing, copying, moving, JSON and
 * printing, so each of these meets short and long texts alike. Joining and searching use one fixed
 * id whose positions can be counted by hand.
 */
#include "core/base/CompactText.h"

#include "core/base/Hashing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace varnelle;

namespace {

// Lengths on each side of the inline form's seven bytes and of the one-, two- and three-byte
// length prefixes, with a zero byte and multi-byte characters inside.
std::vector<std::string> sampleTexts()
{
    // The explicit length 3 keeps the zero byte, since a plain literal would end at "a". 127 and
    // 16383 are the largest numbers that fit in 7 and 14 bits. The "end" after 70000 equal
    // characters shows up a lost tail.
    return {"",
            "a",
            "abcdefg",
            "abcdefgh",
            std::string("a\0b", 3),
            "space:/home/ana/Música/entry-000000.dat",
            std::string(127, 'x'),
            std::string(128, 'x'),
            std::string(129, 'y'),
            std::string(16'383, 'z'),
            std::string(16'384, 'z'),
            std::string(70'000, 'w') + "end"};
}

} // namespace

TEST(CompactText, ReadsComparesAndHashesAsTheStringItHolds)
{
    const auto texts = sampleTexts();
    for (const auto& a : texts) {
        const CompactText text(a);
        // Only the first 40 bytes are traced, as the longest sample has 70003.
        SCOPED_TRACE(a.substr(0, 40) + " (" + std::to_string(a.size()) + " bytes)");
        EXPECT_EQ(std::string_view(text), a);
        EXPECT_EQ(std::string(text), a);
        EXPECT_EQ(text.size(), a.size());
        EXPECT_EQ(text.empty(), a.empty());
        EXPECT_EQ(std::string(text.begin(), text.end()), a);
        // Text and string compare equal across types, so their hashes must agree too, or a lookup
        // by one would miss an entry stored under the other.
        EXPECT_EQ(std::hash<CompactText>{}(text), std::hash<std::string>{}(a));
        EXPECT_EQ(hashAll(text, 1), hashAll(a, 1));
        EXPECT_EQ(CompactText(std::string_view(a)), text);
        // The pairs include each text with itself and prefixes of one another: "abcdefg" must sort
        // before "abcdefgh", and "a" before "a\0b".
        for (const auto& b : texts) {
            const CompactText other(b);
            EXPECT_EQ(text == other, a == b);
            EXPECT_EQ(text == b, a == b);
            EXPECT_EQ(b == text, a == b);
            EXPECT_EQ(text == std::string_view(b), a == b);
            EXPECT_EQ(std::string_view(b) == text, a == b);
            EXPECT_EQ(text != b, a != b);
            EXPECT_EQ(text < other, a < b);
            EXPECT_EQ(text < b, a < b);
            EXPECT_EQ(b < text, b < a);
        }
    }
    EXPECT_EQ(CompactText("abc"), "abc");
    EXPECT_NE(CompactText("abc"), "abcd");
    EXPECT_EQ(CompactText(), "");
}

TEST(CompactText, CopiesOwnTheirTextAndAMovedFromTextIsEmpty)
{
    // Inline and heap forms taken over by each other, so a lost or doubly freed block shows.
    const auto texts = sampleTexts();
    for (const auto& a : texts)
        for (const auto& b : texts) {
            CompactText text(a);
            // Overwriting the copy must leave text at a, which fails if the two share a block.
            CompactText copy = text;
            copy = CompactText(b);
            EXPECT_EQ(text, a);
            EXPECT_EQ(copy, b);
            text = copy;
            EXPECT_EQ(text, b);
            EXPECT_EQ(copy, b);
            CompactText moved = std::move(copy);
            EXPECT_EQ(moved, b);
            EXPECT_TRUE(copy.empty()); // NOLINT(bugprone-use-after-move): the state is defined
            EXPECT_EQ(copy, "");       // NOLINT(bugprone-use-after-move)
            moved = std::move(text);
            EXPECT_EQ(moved, b);
            // Through the reference both assignments have one object as source and target. An
            // assignment that released its old block before reading the source would lose the text
            // here.
            auto& self = moved;
            moved = self;
            moved = std::move(self);
            EXPECT_EQ(moved, b);
        }
}

TEST(CompactText, JoinsSearchesAndCutsAsAString)
{
    const CompactText id("space:/home/ana/Music");
    const std::string folder = "/home/ana";
    EXPECT_EQ("<" + id, "<space:/home/ana/Music");
    EXPECT_EQ(id + "/x", "space:/home/ana/Music/x");
    EXPECT_EQ(id + '/', "space:/home/ana/Music/");
    EXPECT_EQ('>' + id, ">space:/home/ana/Music");
    EXPECT_EQ(folder + id, "/home/anaspace:/home/ana/Music");
    EXPECT_EQ(id + folder, "space:/home/ana/Music/home/ana");
    EXPECT_EQ(id + id, "space:/home/ana/Musicspace:/home/ana/Music");
    EXPECT_EQ(std::string_view("a") + CompactText("b"), "ab");

    EXPECT_TRUE(id.starts_with("space:"));
    EXPECT_FALSE(id.starts_with("duskmap:"));
    EXPECT_TRUE(id.ends_with("Music"));
    EXPECT_TRUE(id.ends_with('c'));
    // "space" fills positions 0 to 4, which puts the colon at 5, the first slash at 6 and "ana" at
    // 12. The last slash is at 15.
    EXPECT_EQ(id.find(':'), 5u);
    EXPECT_EQ(id.find("ana"), 12u);
    EXPECT_EQ(id.rfind('/'), 15u);
    EXPECT_EQ(id.find("none"), CompactText::npos);
    EXPECT_EQ(id.substr(6), "/home/ana/Music");
    EXPECT_EQ(id.substr(6, 5), "/home");
    EXPECT_EQ(id.front(), 's');
    EXPECT_EQ(id.back(), 'c');
    EXPECT_EQ(id[5], ':');
}

TEST(CompactText, JsonAndPrintingAreTheString)
{
    for (const auto& a : sampleTexts()) {
        const CompactText text(a);
        const nlohmann::json j = text;
        // CompactText has begin and end like a container, so this also shows that it becomes a
        // JSON string and not an array of characters.
        EXPECT_EQ(j, nlohmann::json(a));
        EXPECT_EQ(j.dump(), nlohmann::json(a).dump());
        EXPECT_EQ(j.get<CompactText>(), text);
        std::ostringstream out;
        // The sample with a zero byte passes only if printing goes by length and does not stop at
        // the zero.
        out << text;
        EXPECT_EQ(out.str(), a);
    }
    // Anything but a string is refused as it would be for a std::string, and the target kept.
    CompactText kept("kept");
    for (const auto& bad : {nlohmann::json(12), nlohmann::json(nullptr), nlohmann::json::array()}) {
        // from_json is called directly because get would build a new object, and then there would
        // be no earlier value to find unchanged.
        EXPECT_THROW(from_json(bad, kept), nlohmann::json::type_error) << bad.dump();
        EXPECT_EQ(kept, "kept");
    }
}
