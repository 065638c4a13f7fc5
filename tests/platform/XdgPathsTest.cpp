/*
 * Checks how XdgPaths turns environment variables, a home folder and a sandbox kind into the
 * folders a program uses. Most tests pass resolve or homeFolder a lookup backed by a map, so the
 * machine's own variables cannot change the answer. The user-dirs test and the last check read the
 * real process environment instead, and need a test::TempHome alive while they do.
 */
#include "platform/XdgPaths.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace varnelle::platform {
namespace {

namespace fs = std::filesystem;

// The map moves into the returned closure, so the lookup works after this call has ended. A name
// not in the map gives nullopt while one mapped to "" gives an empty string, which keeps unset and
// empty apart for the tests.
XdgPaths::Environment fixedEnvironment(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        // The map's default comparator cannot search by string_view, hence the temporary string.
        auto it = values.find(std::string(name));
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

TEST(XdgPaths, DefaultsApplyWhenVariablesAreUnsetEmptyOrRelative)
{
    // With no such folder on disk there is no user-dirs.dirs to read, so the user folders below
    // come from the built-in names.
    const fs::path home = "/nonexistent/home/ana";
    // Each value is unusable in its own way: empty, relative, or a list with no absolute entry.
    // The data home, state home and config list are left unset.
    const auto paths = XdgPaths::resolve(fixedEnvironment({{"XDG_CACHE_HOME", ""},
                                                           {"XDG_CONFIG_HOME", "relative/config"},
                                                           {"XDG_DATA_DIRS", "share:also/relative"},
                                                           {"XDG_RUNTIME_DIR", "run"}}),
                                         home, Sandbox::none);
    EXPECT_EQ(paths.home(), home);
    EXPECT_EQ(paths.cacheHome(), home / ".cache");
    EXPECT_EQ(paths.configHome(), home / ".config");
    EXPECT_EQ(paths.dataHome(), home / ".local/share");
    EXPECT_EQ(paths.stateHome(), home / ".local/state");
    // Both entries of "share:also/relative" are dropped, and a list left with nothing falls back
    // to the default pair.
    EXPECT_EQ(paths.dataDirs(), (std::vector<fs::path>{"/usr/local/share", "/usr/share"}));
    EXPECT_EQ(paths.configDirs(), (std::vector<fs::path>{"/etc/xdg"}));
    // The runtime folder has no default, so a relative value leaves it absent.
    EXPECT_FALSE(paths.runtimeDir());
    EXPECT_EQ(paths.userFolder(UserFolder::download), home / "Downloads");
    EXPECT_EQ(paths.userFolder(UserFolder::publicShare), home / "Public");
}

TEST(XdgPaths, AbsoluteValuesAreUsedAndListsKeepOnlyAbsoluteEntries)
{
    const auto paths = XdgPaths::resolve(
        fixedEnvironment({{"XDG_CACHE_HOME", "/c/cache/"},
                          {"XDG_DATA_HOME", "/d/data"},
                          {"XDG_DATA_DIRS", "/opt/share/:rel:/usr/share::/opt/share"},
                          {"XDG_CONFIG_DIRS", "/etc/xdg/xdg-ubuntu:/etc/xdg"},
                          {"XDG_RUNTIME_DIR", "/run/user/1000"}}),
        "/home/ana", Sandbox::none);
    // The trailing slash has to be removed by resolve: fs::path compares element by element, and
    // "/c/cache/" has an extra empty element.
    EXPECT_EQ(paths.cacheHome(), "/c/cache");
    EXPECT_EQ(paths.dataHome(), "/d/data");
    EXPECT_EQ(paths.ownDataHome(), "/d/data");
    // The value splits into "/opt/share/", "rel", "/usr/share", "" and "/opt/share". The relative
    // and empty entries go, and once its slash is dropped the first entry equals the last, so the
    // repeat is left out and the first keeps its place.
    EXPECT_EQ(paths.dataDirs(), (std::vector<fs::path>{"/opt/share", "/usr/share"}));
    EXPECT_EQ(paths.configDirs(), (std::vector<fs::path>{"/etc/xdg/xdg-ubuntu", "/etc/xdg"}));
    EXPECT_EQ(paths.runtimeDir(), fs::path("/run/user/1000"));
}

TEST(XdgPaths, InsideFlatpakThePersonsFoldersComeFromHostVariables)
{
    const auto env = fixedEnvironment({{"XDG_CACHE_HOME", "/home/ana/.var/app/x/cache"},
                                       {"XDG_CONFIG_HOME", "/home/ana/.var/app/x/config"},
                                       {"HOST_XDG_CACHE_HOME", "/big/cache"}});
    const auto paths = XdgPaths::resolve(env, "/home/ana", Sandbox::flatpak);
    EXPECT_EQ(paths.cacheHome(), "/big/cache");
    EXPECT_EQ(paths.configHome(), "/home/ana/.config"); // no host value: the default
    // The own folders keep following the plain variables, which inside the sandbox point at the
    // app's private tree.
    EXPECT_EQ(paths.ownCacheHome(), "/home/ana/.var/app/x/cache");
    EXPECT_EQ(paths.ownConfigHome(), "/home/ana/.var/app/x/config");

    // The same variables without a sandbox: the HOST_ value is ignored and the plain one counts.
    const auto outside = XdgPaths::resolve(env, "/home/ana", Sandbox::none);
    EXPECT_EQ(outside.cacheHome(), "/home/ana/.var/app/x/cache");
}

TEST(XdgPaths, UserDirsFileGivesLocalisedAndDisabledFolders)
{
    test::TempHome temp;
    temp.write("home/.config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                              "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                              "XDG_DOWNLOAD_DIR=\"$HOME/Down\\\"loads\"\n"
                                              "XDG_PICTURES_DIR=\"/srv/bilder/\"\n"
                                              "XDG_PUBLICSHARE_DIR=\"$HOME/\"\n"
                                              "XDG_TEMPLATES_DIR=\"$HOME\"\n"
                                              "XDG_MUSIC_DIR=relative-is-ignored\n"
                                              "XDG_VIDEOS_DIR=\"Videos-relative\"\n"
                                              "garbage line\n");
    const auto paths =
        XdgPaths::resolve(XdgPaths::processEnvironment(), temp.home(), Sandbox::none);
    EXPECT_EQ(paths.configHome(), temp.configHome());
    EXPECT_EQ(paths.userFolder(UserFolder::desktop), temp.home() / "Schreibtisch");
    // The file holds Down\"loads between its quotes, and the escaped quote is read as a plain one.
    EXPECT_EQ(paths.userFolder(UserFolder::download), temp.home() / "Down\"loads");
    EXPECT_EQ(paths.userFolder(UserFolder::pictures), fs::path("/srv/bilder"));
    // A folder set to home itself, with or without the slash, means disabled: the answer is
    // nullopt, not home and not the default name.
    EXPECT_EQ(paths.userFolder(UserFolder::publicShare), std::nullopt);
    EXPECT_EQ(paths.userFolder(UserFolder::templates), std::nullopt);
    // An unquoted or relative value is skipped like a missing line, so the default name stays.
    EXPECT_EQ(paths.userFolder(UserFolder::music), temp.home() / "Music");
    EXPECT_EQ(paths.userFolder(UserFolder::videos), temp.home() / "Videos");
    EXPECT_EQ(paths.userFolder(UserFolder::documents), temp.home() / "Documents");
}

TEST(XdgPaths, HomeIsHomeFirstAndThePasswordDatabaseOnlyWithoutIt)
{
    // The answer depends on the machine, so it is checked just for being absolute and then serves
    // as the expected value of each nullopt case. The assertion must come first because the loop
    // dereferences it.
    const auto database = XdgPaths::homeFolder(fixedEnvironment({}));
    ASSERT_TRUE(database);
    EXPECT_TRUE(database->is_absolute());
    const struct {
        std::map<std::string, std::string> environment;
        std::optional<fs::path> expected; // nullopt: the password database's
    } cases[] = {
        {{{"HOME", "/srv/people/ana"}}, fs::path("/srv/people/ana")},
        {{{"HOME", "/srv/people/ana/"}}, fs::path("/srv/people/ana")},
        {{{"HOME", "/srv/people/./ana//"}}, fs::path("/srv/people/ana")},
        {{{"HOME", ""}}, std::nullopt},
        {{{"HOME", "relative/home"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgPaths::homeFolder(fixedEnvironment(c.environment)),
                  c.expected.value_or(*database))
            << (c.environment.empty() ? std::string("(unset)") : c.environment.at("HOME"));

    // The process follows its own $HOME, as a desktop program does.
    test::TempHome temp;
    EXPECT_EQ(XdgPaths::fromProcess().home(), temp.home());
}

} // namespace
} // namespace varnelle::platform
