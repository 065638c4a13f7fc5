/*
 * Short desktop entry texts are parsed and then queried through the accessors, from raw groups and
 * keys up to localized names, command lines and desktop filters. Values pass through layers: the
 * file's escapes come off first, then list splitting or Exec quoting works on the value. Many
 * checks separate an absent value from an empty one, since the accessors return an empty optional
 * for the first.
 */
#include "platform/DesktopEntry.h"

#include <gtest/gtest.h>

namespace varnelle::platform {
namespace {

using Words = std::vector<std::string>;

// For texts that should parse. A failure is recorded with the parser's message and an empty entry
// is returned, so the caller goes on without dereferencing an empty optional.
DesktopEntry parsed(std::string_view text)
{
    std::string error;
    auto entry = DesktopEntry::parse(text, &error);
    EXPECT_TRUE(entry) << error;
    return entry.value_or(DesktopEntry{});
}

TEST(DesktopEntry, GroupsKeysCommentsAndLineEndings)
{
    // The text mixes a leading byte order mark, both line endings, blanks around the equals sign
    // and an indented comment, none of which may reach a key or value. Name occurs twice in one
    // group, and the later line wins.
    const auto entry = parsed("\xEF\xBB\xBF# a comment\r\n"
                              "\n"
                              "[Desktop Entry]\r\n"
                              "Type = Application\r\n"
                              "Name=First\n"
                              "Name=Second\n"
                              "Empty=\n"
                              "  # indented comment\n"
                              "[Desktop Action new-window]\n"
                              "Name=New Window\n"
                              "Exec=app --new\n");
    EXPECT_EQ(entry.groups(), (Words{"Desktop Entry", "Desktop Action new-window"}));
    EXPECT_EQ(entry.type(), "Application");
    EXPECT_EQ(entry.string("Name"), "Second");
    EXPECT_EQ(entry.string("Empty"), "");
    EXPECT_EQ(entry.string("Missing"), std::nullopt);
    // Without a group argument the lookup uses "Desktop Entry", so the same key in an action group
    // has to be asked for by group.
    EXPECT_EQ(entry.string("Name", "Desktop Action new-window"), "New Window");
    EXPECT_EQ(entry.string("Name", "No Such Group"), std::nullopt);
}

TEST(DesktopEntry, TextThatIsNotADesktopEntryIsRefusedWithItsLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Name=before any group\n", "line 1"},
        {"[Desktop Entry]\nName=x\njust words\n", "line 3"},
        {"[Desktop Entry]\nNa me=x\n", "line 2"},
        {"[Desktop Entry\nName=x\n", "line 1"},
        {"[Desktop Entry]\nName[de=x\n", "line 2"},
    };
    for (const auto& [text, line] : cases) {
        std::string error;
        EXPECT_FALSE(DesktopEntry::parse(text, &error)) << text;
        EXPECT_NE(error.find(line), std::string::npos) << error;
    }
}

TEST(DesktopEntry, EscapesBooleansAndLists)
{
    // After the compiler's own escapes, the Comment line holds a\sb\nc\td\\e\;f\q. Reading it as a
    // string resolves the first four escapes and leaves \; and the unknown \q as written.
    const auto entry = parsed("[Desktop Entry]\n"
                              "Comment=a\\sb\\nc\\td\\\\e\\;f\\q\n"
                              "Categories=Office;Graph\\;ics;;Viewer;\n"
                              "Spaces=one\\stwo;three\\\\;\n"
                              "T=true\nF=false\nOne=1\nYes=yes\n");
    EXPECT_EQ(entry.string("Comment"), "a b\nc\td\\e\\;f\\q");
    // In a list \; is a literal semicolon. The empty item between two semicolons is kept, but the
    // closing semicolon adds none, which gives four items.
    EXPECT_EQ(entry.strings("Categories"), (Words{"Office", "Graph;ics", "", "Viewer"}));
    // The doubled backslash is one escape, so the semicolon after it still ends the item.
    EXPECT_EQ(entry.strings("Spaces"), (Words{"one two", "three\\"}));
    EXPECT_EQ(entry.boolean("T"), true);
    EXPECT_EQ(entry.boolean("F"), false);
    EXPECT_EQ(entry.boolean("One"), true);
    // Only a recognised word yields a value; "yes" is neither true nor false and reads like a
    // missing key.
    EXPECT_EQ(entry.boolean("Yes"), std::nullopt);
    EXPECT_EQ(entry.boolean("Missing"), std::nullopt);
}

TEST(DesktopEntry, LocalizedKeysFollowTheMatchingOrder)
{
    const auto entry = parsed("[Desktop Entry]\n"
                              "Name=Files\n"
                              "Name[de]=Dateien\n"
                              "Name[de_DE]=Dateien (DE)\n"
                              "Name[sr@latin]=Datoteke\n"
                              "Name[sr_RS@latin]=Datoteke (RS)\n"
                              "Keywords=folder;\n"
                              "Keywords[de]=Ordner;Verzeichnis;\n");
    // The encoding is ignored, then the most specific key is tried first: sr_ME@latin finds no
    // sr_ME key and falls back to sr@latin. A locale without a modifier does not match a key that
    // has one, so sr_RS ends at the plain Name.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "Dateien (DE)"},
        {"de_AT.UTF-8", "Dateien"},
        {"de_DE@euro", "Dateien (DE)"},
        {"de", "Dateien"},
        {"sr_RS.UTF-8@latin", "Datoteke (RS)"},
        {"sr_ME@latin", "Datoteke"},
        {"sr_RS", "Files"},
        {"fr_FR.UTF-8", "Files"},
        {"", "Files"},
    };
    for (const auto& [locale, expected] : cases)
        EXPECT_EQ(entry.name(locale), expected) << locale;
    EXPECT_EQ(entry.localeStrings("Keywords", "de_CH"), (Words{"Ordner", "Verzeichnis"}));
    EXPECT_EQ(entry.localeStrings("Keywords", "it"), (Words{"folder"}));
}

TEST(DesktopEntry, ExecIsSplitByTheQuotingRulesAndFieldCodesDrop)
{
    // An unquoted field code vanishes, taking its word along if nothing else is in it: %U
    // disappears, while --file=%f leaves "--file=". Inside quotes %f stays as text, and %% gives
    // one percent sign. A pair of empty quotes is an empty word, an empty value is an empty list,
    // and an open quote gives no result.
    const std::pair<const char*, std::optional<Words>> cases[] = {
        {"app %U", Words{"app"}},
        {"\"/opt/My App/bin/app\" --file=%f", Words{"/opt/My App/bin/app", "--file="}},
        {"sh -c \"echo \\\"hi\\\" \\$HOME \\`x\\` \\\\\"",
         Words{"sh", "-c", "echo \"hi\" $HOME `x` \\"}},
        {"app 100%% %i %c %k", Words{"app", "100%"}},
        {"app \"\"  \t next", Words{"app", "", "next"}},
        {"env FOO=bar  app", Words{"env", "FOO=bar", "app"}},
        {"app \"%f inside quotes\"", Words{"app", "%f inside quotes"}},
        {"app \"unterminated", std::nullopt},
        {"", Words{}},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(DesktopEntry::splitExec(value), expected) << value;

    // The file's own escapes come off first: "\\\\" in the file is one backslash in a word.
    const auto entry = parsed("[Desktop Entry]\nExec=app \"a\\\\\\\\b\" c\\sd\n");
    // Because \s turns into a blank before the splitting, c\sd becomes two words.
    EXPECT_EQ(entry.execArguments(), (Words{"app", "a\\b", "c", "d"}));
    EXPECT_EQ(parsed("[Desktop Entry]\nName=x\n").execArguments(), std::nullopt);
}

TEST(DesktopEntry, OnlyShowInAndNotShowIn)
{
    // One matching desktop name is enough for either key. With no current desktop, OnlyShowIn
    // hides the entry and NotShowIn lets it show.
    const auto only = parsed("[Desktop Entry]\nOnlyShowIn=GNOME;XFCE;\n");
    const auto not_ = parsed("[Desktop Entry]\nNotShowIn=KDE;\n");
    const auto any = parsed("[Desktop Entry]\nName=x\n");
    EXPECT_TRUE(only.isShownIn({"ubuntu", "GNOME"}));
    EXPECT_FALSE(only.isShownIn({"KDE"}));
    EXPECT_FALSE(only.isShownIn({}));
    EXPECT_FALSE(not_.isShownIn({"KDE"}));
    EXPECT_TRUE(not_.isShownIn({"GNOME"}));
    EXPECT_TRUE(not_.isShownIn({}));
    EXPECT_TRUE(any.isShownIn({}));
}

} // namespace
} // namespace varnelle::platform
