/*
 * Covers two questions asked before an app is uninstalled: is it running, and do two paths mean
 * the same bundle. The guard splits a list into allowed items and messages for the blocked ones,
 * with the running check passed in as a callback, so no real process is needed. The path test
 * works on real folders and a real link in a temporary directory.
 */
#include "core/scan/RunningAppGuard.h"
#include "core/scan/RunningAppMatch.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace varnelle;

namespace {
ScanItem item(std::string id, ItemKind kind, std::string name)
{
    ScanItem i;
    i.id = std::move(id);
    i.kind = kind;
    i.displayName = std::move(name);
    i.isRemovable = true;
    return i;
}
} // namespace

TEST(RunningAppGuard, HoldsBackOnlyRunningApplications)
{
    const std::vector<ScanItem> items{
        item("cache:/a", ItemKind::cache, "Cache"),
        item("app:gimp", ItemKind::application, "GIMP"),
        item("app:idle", ItemKind::application, "Idle"),
        item("cache:/gimp", ItemKind::cache, "GIMP cache"),
    };
    std::vector<std::string> asked;
    // The callback would also answer true for both cache items. They are allowed all the same,
    // because the guard looks at the kind before it asks.
    const auto split = RunningAppGuard::partition(items, [&](const ScanItem& i) {
        asked.push_back(i.id);
        return i.id != "app:idle"; // everything "runs" except Idle
    });
    EXPECT_EQ(split.blockedMessages,
              (std::vector<std::string>{"GIMP is open. Quit it first, then uninstall."}));
    ASSERT_EQ(split.allowed.size(), 3u);
    EXPECT_EQ(split.allowed[0].id, "cache:/a");
    EXPECT_EQ(split.allowed[1].id, "app:idle");
    EXPECT_EQ(split.allowed[2].id, "cache:/gimp");
    // Only application items are asked about.
    EXPECT_EQ(asked, (std::vector<std::string>{"app:gimp", "app:idle"}));

    // An empty list never needs the callback, so a null one is accepted here.
    EXPECT_EQ(RunningAppGuard::partition({}, nullptr), RunningAppGuard::Partition{});
    EXPECT_TRUE(RunningAppGuard::isOpenMessage(RunningAppGuard::message("X")));
    // A message is recognised by its wording, and it has to contain more than "is open.": the
    // request to quit must follow. Changing the text of message() can therefore break this
    // recognition.
    EXPECT_TRUE(RunningAppGuard::isOpenMessage("Y is open. Quit it first"));
    EXPECT_FALSE(RunningAppGuard::isOpenMessage("Y is open."));
}

TEST(RunningAppMatch, ResolvesLinksAndStandardisesPaths)
{
    // The folder is deleted when this object goes out of scope, so it has to outlive the checks,
    // which resolve paths on disk.
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    fs::create_directories(root / "Apps/Foo.app");
    fs::create_directory_symlink(root / "Apps/Foo.app", root / "Foo-link");
    const std::string listed = (root / "Apps/Foo.app").string();

    // The two paths share no spelling after the root, so they match only if the link is resolved.
    // The next two differ just in form, by a trailing slash and a "." step.
    EXPECT_TRUE(RunningAppMatch::isSameBundle((root / "Foo-link").string(), listed));
    EXPECT_TRUE(RunningAppMatch::isSameBundle(listed + "/", listed));
    EXPECT_TRUE(RunningAppMatch::isSameBundle((root / "Apps/./Foo.app").string(), listed));
    EXPECT_FALSE(RunningAppMatch::isSameBundle(std::nullopt, listed));
    // The parent folder contains the bundle but is not the same one; a prefix comparison would be
    // wrong here.
    EXPECT_FALSE(RunningAppMatch::isSameBundle((root / "Apps").string(), listed));
}
