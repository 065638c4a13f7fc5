/*
 * Checks how names are gathered from desktop entries and then used to label identifiers. gather
 * reads folders in order of precedence into byID, keyed by the entry's path below its folder, and
 * displayName and nameOf look names up there. The lookup test fills byID by hand, so it needs no
 * files.
 */
#include "engine/scans/InstalledAppNames.h"

#include "common/TestSupport.h"
#include "core/base/Errors.h"

#include <gtest/gtest.h>

using namespace varnelle;
using varnelle::test::TempHome;

namespace {

// Supplies the lines shared by the entries, so that each case differs only in the lines it passes.
std::string entry(const std::string& lines)
{
    return "[Desktop Entry]\nType=Application\nExec=x\n" + lines;
}

TEST(InstalledAppNames, GathersTheWinningNamedEntriesById)
{
    TempHome temp;
    temp.write("user/org.example.Editor.desktop", entry("Name=My Editor\n"));
    temp.write("system/org.example.Editor.desktop", entry("Name=Editor\n"));
    temp.write("system/org.example.Viewer.desktop", entry("Name=Viewer\nName[de]=Betrachter\n"));
    // An entry without a name, a hidden one and a file without the .desktop ending must all leave
    // no trace in the map.
    temp.write("system/org.example.Nameless.desktop", entry(""));
    temp.write("system/org.example.Gone.desktop", entry("Name=Gone\nHidden=true\n"));
    // A subfolder becomes part of the id, joined by a hyphen: wine/org.example.Game turns into
    // wine-org.example.Game.
    temp.write("system/wine/org.example.Game.desktop", entry("Name=Game\n"));
    temp.write("system/notes.txt", entry("Name=Notes\n"));

    const auto names =
        InstalledAppNames::gather({temp.root() / "user", temp.root() / "system"}, "de", {});
    const std::map<std::string, std::string> expected{
        {"org.example.Editor", "My Editor"}, // the first folder wins the id
        {"org.example.Viewer", "Betrachter"},
        {"wine-org.example.Game", "Game"},
    };
    EXPECT_EQ(names.byID, expected);
}

TEST(InstalledAppNames, StopsWhenAsked)
{
    TempHome temp;
    temp.write("apps/org.example.Editor.desktop", entry("Name=Editor\n"));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(InstalledAppNames::gather({temp.root() / "apps"}, "", stop.get_token()),
                 CancellationError);
}

TEST(InstalledAppNames, NamesAnEntryAfterItsApplication)
{
    InstalledAppNames names;
    names.byID = {{"org.example.Editor", "Editor Pro"}, {"com.example.blank", ""}};
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"org.example.Editor", "Editor Pro"},
        {"org.example.Editor.Plugins", "Editor Pro \u00B7 Plugins"},
        {"org.example.Viewer", "Viewer"}, // not installed: the last piece in words
        {"com.example.blank", "Blank"},   // an empty name names nothing
        {"fontconfig", "fontconfig"},     // not an identifier: unchanged
    };
    for (const auto& c : cases)
        EXPECT_EQ(names.displayName(c.name), c.shown) << c.name;
    EXPECT_EQ(names.nameOf("org.example.Editor"), "Editor Pro");
    // nameOf wants the exact id: the beginning of a known one finds nothing, while displayName
    // above also names what extends a known id.
    EXPECT_EQ(names.nameOf("org.example"), std::nullopt);
}

} // namespace
