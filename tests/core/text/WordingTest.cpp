/*
 * Pins the exact wording users see when an action fails, when things are counted and when items
 * are named. Raw system messages and exceptions go in and come out as full sentences built around
 * a caller's action phrase and a noun for the device, while counts and names go through small
 * string rewrites. Most tests run a table of inputs and expected texts through one function, so a
 * changed sentence shows up as a string mismatch. The tests keep no state between them and can run
 * in any order.
 */
#include "core/base/Errors.h"
#include "core/text/ItemDisplayName.h"
#include "core/text/PlainError.h"
#include "core/text/Plurals.h"

#include <gtest/gtest.h>

#include <map>
#include <system_error>

namespace varnelle {
namespace {

// The phrase is set after both "couldn't" and "for Varnelle to", so it needs a bare lower-case
// verb at the start and no full stop at the end.
const std::string kAction = "move these items to the Trash";

// A message is sorted by the words it contains, whatever their letter case, and the first class
// that matches wins: "busy, and also no such file" fits two classes and comes out as missing. A
// message that fits none, the empty one included, gets the fallback.
TEST(PlainError, KeywordClassesInOrder)
{
    const std::string permission = "Your Mac is protecting some of this, so Varnelle couldn't "
                                   "move these items to the Trash. Nothing was changed.";
    const std::string missing = "Some of this is already gone \u2014 Varnelle couldn't move these "
                                "items to the Trash because it isn't there any more.";
    const std::string busy = "Something is using this right now, so Varnelle couldn't move these "
                             "items to the Trash. Quit the app that's using it and try again.";
    const std::string full = "Your disk is too full for Varnelle to move these items to the "
                             "Trash safely. Free up a little space first.";
    const std::string network = "Varnelle couldn't move these items to the Trash because it "
                                "can't reach the internet right now.";
    const std::string fallback = "Varnelle couldn't move these items to the Trash. Nothing on "
                                 "your Mac was changed \u2014 please try again.";
    // Matching is on exact characters: "couldn't be moved" with a straight apostrophe counts as a
    // refusal, while the same sentence with U+2019 does not. The cancelled row is the one answer
    // that leaves out the action phrase.
    const std::pair<const char*, std::string> cases[] = {
        {"OPERATION NOT PERMITTED", permission},
        {"Access denied", permission},
        {"The file couldn't be moved.", permission},
        {"The file couldn\u2019t be moved.", fallback}, // typographic apostrophe
        {"busy, and also no such file", missing},
        {"The folder does not exist", missing},
        {"in use by another process", busy},
        {"disk full", full},
        {"The operation was cancelled.", "That was cancelled \u2014 nothing was changed."},
        {"The Internet connection appears to be offline.", network},
        {"", fallback},
        // Linux's own strerror texts
        {"Permission denied", permission},
        {"No such file or directory", missing},
        {"Device or resource busy", busy},
        {"No space left on device", full},
        {"Read-only file system", permission},
    };
    // The third argument is the noun for the device, so "Mac" gives "Your Mac"; the calls without
    // it in the next test say "Your computer".
    for (const auto& [message, expected] : cases)
        EXPECT_EQ(PlainError::describe(message, kAction, "Mac"), expected) << message;
}

TEST(PlainError, ErrorValuesNameTheComputer)
{
    // Only the kind of failure may shape the sentence: neither the "rename" context nor the error
    // code's own text appears in the result.
    const std::system_error denied(std::make_error_code(std::errc::permission_denied), "rename");
    EXPECT_EQ(PlainError::describe(denied, "empty the Trash"),
              "Your computer is protecting some of this, so Varnelle couldn't empty the Trash. "
              "Nothing was changed.");
    // The exception's own text, "weird", fits no class and is dropped in favour of the fallback.
    EXPECT_EQ(PlainError::describe(PlainLanguageError("weird"), "empty the Trash"),
              "Varnelle couldn't empty the Trash. Nothing on your computer was changed \u2014 "
              "please try again.");
}

TEST(PlainError, AnItemLineStaysOneLine)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain name.txt", "plain name.txt"},
        {"two\nlines", "two\\nlines"},
        {"tab\there\r", "tab\\there\\r"},
        {"bell\x07 and escape\x1B[31m", "bell\\x07 and escape\\x1B[31m"},
        {"del\x7F", "del\\x7F"},
        {"next\u0085line", "next\\u0085line"},
        {"para\u2029graph and line\u2028end", "para\\u2029graph and line\\u2028end"},
        {"caf\u00E9 \u2014 \u00A0kept", "caf\u00E9 \u2014 \u00A0kept"},
    };
    // The failure message prints the escaped form, because the raw name would put control
    // characters into the test log.
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(PlainError::escapedName(name), shown) << shown;
    // The name is escaped before it is joined to the reason, so a line break in it can't split the
    // line in two.
    EXPECT_EQ(PlainError::itemLine("a\nb", "It is gone."), "a\\nb: It is gone.");
}

// A whole batch of errors becomes one summary. Open apps outrank a refused permission, and
// failures without a recognised cause are merely counted. Errors that are already finished
// statements, such as a kept copy, are quoted after the summary and left out of the count: "weird"
// plus the kept copy still says "One item".
TEST(PlainError, RemovalFailureSummaries)
{
    const std::string note = "You kept the selected photos in Apple's confirmation, so none were "
                             "deleted.";
    const std::string gone = "2 photos had already left the library before the delete ran, so "
                             "they were not counted.";
    const std::string open1 = "Editor is open. Quit it first, then uninstall.";
    const std::string open2 = "Player is open. Quit it first, then uninstall.";
    const std::string open3 = "Mail is open. Quit it first, then uninstall.";
    const std::string one = "One item couldn't be removed. They've been left exactly as they were.";
    const std::string kept = "report.pdf: Every other copy of this file was selected too, so this "
                             "one was kept: a clean never takes your last copy.";
    struct Case {
        std::vector<std::string> errors;
        std::string expected;
    };
    // Two open apps are quoted one after the other, but three are merged into a number. In the row
    // with "x" and "Read-only file system" the text says 2, because the number covers the whole
    // batch and not just the refused item.
    const Case cases[] = {
        {{}, "Some items couldn't be removed. They've been left exactly as they were."},
        {{"weird"}, one},
        {{"a", "b", "c"}, "3 items couldn't be removed. They've been left exactly as they were."},
        {{open1, open2, open3}, "3 of these apps are open. Quit them first, then uninstall."},
        {{open1, "Permission denied", open2}, open1 + " " + open2},
        {{note}, note},
        {{"weird", note, gone}, one + " " + note + " " + gone},
        // A copy kept on purpose is said as it is, never as a failure.
        {{kept}, kept},
        {{"weird", kept}, one + " " + kept},
        {{"Access denied"}, one}, // "denied" alone is not a permission refusal here
        {{"Operation not permitted"},
         "Your Mac wouldn't let Varnelle remove one of these. Those items were left in place; "
         "successful removals are listed separately."},
        {{"x", "Read-only file system"},
         "Your Mac wouldn't let Varnelle remove 2 of these. Those items were left in place; "
         "successful removals are listed separately."},
        {{"Device or resource busy", "y"},
         "Some of these are in use right now. Quit the app that's using them and try again."},
    };
    // The empty list has no front element to print, and calling front() on it would be undefined,
    // hence the "(empty)" label.
    for (const auto& c : cases)
        EXPECT_EQ(PlainError::removalFailure(c.errors, "Mac"), c.expected)
            << (c.errors.empty() ? "(empty)" : c.errors.front());
}

// Only exactly 1 takes the singular, so 0 and -1 are plural. The plural adds an "s" unless a third
// argument supplies an irregular form.
TEST(Plurals, CountedNouns)
{
    EXPECT_EQ(Plurals::count(1, "file"), "1 file");
    EXPECT_EQ(Plurals::count(2, "file"), "2 files");
    EXPECT_EQ(Plurals::count(0, "file"), "0 files");
    EXPECT_EQ(Plurals::count(-1, "file"), "-1 files");
    EXPECT_EQ(Plurals::count(2, "child", "children"), "2 children");
    EXPECT_EQ(Plurals::count(1, "child", "children"), "1 child");
}

// The number before the noun decides what "(s)" becomes, and it is read whole: 11 and 1.1 both
// contain a 1 but are plural. Without a number the placeholder stays, and the spacing between
// number and noun is kept as it was.
TEST(Plurals, TidyRepairsPlaceholdersAfterNumbers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Removed 1 file(s)", "Removed 1 file"},
        {"Removed 3 file(s)", "Removed 3 files"},
        {"Removed 11 file(s)", "Removed 11 files"},
        {"Freed 1.1 GB(s)", "Freed 1.1 GBs"},
        {"1 item(s) and 2 app(s)", "1 item and 2 apps"},
        {"Removed   1\tlog(s)", "Removed   1\tlog"},
        {"Some file(s) left", "Some file(s) left"},
        {"No placeholders here", "No placeholders here"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Plurals::tidy(in), out) << in;
}

// An accepted name has at least three non-empty parts, no spaces and a known first part in either
// letter case. "com.example." fails because the part after its last dot is empty.
TEST(ItemDisplayName, LooksLikeBundleID)
{
    const std::pair<const char*, bool> cases[] = {
        {"com.example.editor", true},  {"COM.example.editor", true}, {"io.x.y.z", true},
        {"com.example", false},        {"com..example.x", false},    {"com.example.my app", false},
        {"xyz.example.editor", false}, {"com.example.", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ItemDisplayName::looksLikeBundleID(name), expected) << name;
}

// The longest prefix known to the resolver gives the app's name, and what is left is split into
// words after a middle dot: "com.example.editor.ShipIt" gives "Editor" and "Ship It". With no
// known prefix, the last part alone is worded, and a name that is no identifier comes back as it
// is.
TEST(ItemDisplayName, FriendlyPrefersTheLongestKnownPrefix)
{
    // The second entry is an app that is found but has an empty name; it must count as unknown, so
    // the result is "Blank" from the identifier and not an empty text.
    const std::map<std::string, std::string> apps{{"com.example.editor", "Editor"},
                                                  {"com.example.blank", ""}};
    const auto resolver = [&](const std::string& id) -> std::optional<std::string> {
        if (auto it = apps.find(id); it != apps.end())
            return it->second;
        return std::nullopt;
    };
    EXPECT_EQ(ItemDisplayName::friendly("com.example.editor", resolver), "Editor");
    EXPECT_EQ(ItemDisplayName::friendly("com.example.editor.ShipIt", resolver),
              "Editor \u00B7 Ship It");
    EXPECT_EQ(ItemDisplayName::friendly("com.example.blank", resolver), "Blank");
    EXPECT_EQ(ItemDisplayName::friendly("com.other.crash-reporter", resolver), "Crash Reporter");
    EXPECT_EQ(ItemDisplayName::friendly("Caches", resolver), "Caches");
}

// Hyphens and underscores become spaces, and a capital after a lower-case letter or digit starts a
// new word. A run of capitals stays whole, as in "HTTPStorages", and so does "iPhone", where a
// single small letter leads. First letters are raised beyond ASCII too.
TEST(ItemDisplayName, Words)
{
    const std::pair<const char*, const char*> cases[] = {
        {"crash-reporter", "Crash Reporter"},
        {"helperTool", "Helper Tool"},
        {"HTTPStorages", "HTTPStorages"},
        {"iPhone", "iPhone"},
        {"web_cache", "Web Cache"},
        {"v2Update", "V2 Update"},
        {"cache2Files", "Cache2 Files"},
        {"\u00e9cole", "\u00c9cole"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ItemDisplayName::words(in), out) << in;
}

} // namespace
} // namespace varnelle
