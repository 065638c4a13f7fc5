/*
 * Checks how a running process is tied to an installed app, first on made-up process facts and
 * then on a real child process. belongsTo judges a single process by the mark that suits the kind
 * of app, and processIDs gathers the matching processes of this machine.
 */
#include "engine/services/LinuxRunningApps.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace varnelle;

TEST(LinuxRunningApps, EachKindMatchesByItsOwnMark)
{
    using Kind = InstalledAppIdentity::Kind;
    ProcessFacts flatpakByInfo{10, std::nullopt, "org.gimp.GIMP", "/user.slice/x.scope",
                               "/app/bin/gimp"};
    // Carries no application ID of its own, so the match can only come from the scope name in its
    // cgroup path.
    ProcessFacts flatpakByCgroup{11, std::nullopt, std::nullopt,
                                 "/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                 "app-flatpak-org.gimp.GIMP-1234.scope",
                                 std::nullopt};
    ProcessFacts snap{
        12, std::nullopt, std::nullopt,
        "/user.slice/user-1000.slice/user@1000.service/app.slice/snap.firefox.firefox-1.scope",
        std::nullopt};
    ProcessFacts plain{13, std::nullopt, std::nullopt, "/user.slice", "/usr/bin/true"};

    const InstalledAppIdentity gimp{Kind::flatpak,
                                    "/var/lib/flatpak/app/org.gimp.GIMP/current/active",
                                    "org.gimp.GIMP", "", ""};
    EXPECT_TRUE(LinuxRunningApps::belongsTo(gimp, flatpakByInfo));
    EXPECT_TRUE(LinuxRunningApps::belongsTo(gimp, flatpakByCgroup));
    EXPECT_FALSE(LinuxRunningApps::belongsTo(gimp, snap));
    // "org.gimp" is just the beginning of the ID in the scope name; the whole ID has to match, or
    // one app would be taken for another.
    const InstalledAppIdentity gimpish{Kind::flatpak, "", "org.gimp", "", ""};
    EXPECT_FALSE(LinuxRunningApps::belongsTo(gimpish, flatpakByCgroup));

    const InstalledAppIdentity firefox{Kind::snap, "/snap/firefox/current", "", "firefox", ""};
    EXPECT_TRUE(LinuxRunningApps::belongsTo(firefox, snap));
    EXPECT_FALSE(LinuxRunningApps::belongsTo(firefox, plain));

    const InstalledAppIdentity tool{Kind::package, "/usr/share/applications/true.desktop", "", "",
                                    fs::canonical("/usr/bin/true").string()};
    EXPECT_TRUE(LinuxRunningApps::belongsTo(tool, plain));
    // This process has no executable path, and a missing mark must not count as a match.
    EXPECT_FALSE(LinuxRunningApps::belongsTo(tool, flatpakByCgroup));
}

TEST(LinuxRunningApps, FindsARealChildStartedFromAnAppImage)
{
    QTemporaryDir dir;
    const fs::path image = fs::path(dir.path().toStdString()) / "Tool.AppImage";
    {
        // The content does not matter, as the image is never run; it only has to exist so that the
        // link can be resolved to it.
        std::ofstream(image) << "x";
    }
    fs::create_symlink(image, fs::path(dir.path().toStdString()) / "link.AppImage");

    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    // The runtime sets APPIMAGE to the path it was started by; a link resolves to the image.
    env.insert("APPIMAGE", QString::fromStdString(
                               (fs::path(dir.path().toStdString()) / "link.AppImage").string()));
    child.setProcessEnvironment(env);
    // The program itself is sleep, so nothing but the environment variable ties it to the image.
    // Thirty seconds is ample for the lookup, and the child is killed afterwards.
    child.start("/bin/sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted());

    LinuxRunningApps apps;
    // The identity names the image while the child names the link, so they meet only once the link
    // is resolved.
    InstalledAppIdentity identity{InstalledAppIdentity::Kind::appImage, image.string(), "", "", ""};
    const auto pids = apps.processIDs(identity);
    EXPECT_NE(std::find(pids.begin(), pids.end(), static_cast<std::int32_t>(child.processId())),
              pids.end());

    child.kill();
    // Waiting also reaps the child; until then its process entry would remain and could still be
    // listed.
    child.waitForFinished();
    EXPECT_TRUE(apps.processIDs(identity).empty());
}
