/*
 * Points the purge at ordinary files in a temporary directory, so the write and its reply can be
 * checked without touching the kernel's own control.
 */
#include "helper/daemon/MemoryPurger.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace varnelle {
namespace {

namespace fs = std::filesystem;

TEST(MemoryPurger, WritesOneToTheControlFile)
{
    QTemporaryDir dir;
    const fs::path control = fs::path(dir.path().toStdString()) / "drop_caches";
    // The file has to exist beforehand, since an absent path gets the failure reply checked in the
    // next test.
    std::ofstream(control) << "";

    EXPECT_EQ(purgeInactiveMemory(control), (PurgeReply{true, std::nullopt}));
    std::stringstream contents;
    contents << std::ifstream(control).rdbuf();
    // The match is exact, so even a trailing newline would fail it.
    EXPECT_EQ(contents.str(), "1");
}

TEST(MemoryPurger, AControlThatCannotBeWrittenIsTheMissingToolReply)
{
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    fs::create_directory(root / "folder");
    std::ofstream(root / "real") << "";
    fs::create_symlink(root / "real", root / "link");

    const PurgeReply missingTool{
        false, "This version of Linux doesn't let Varnelle free inactive memory."};
    EXPECT_EQ(purgeInactiveMemory(root / "absent"), missingTool);
    EXPECT_EQ(purgeInactiveMemory(root / "folder"), missingTool);
    EXPECT_EQ(purgeInactiveMemory(root / "link"), missingTool) << "a symlink is never followed";
    // The target began empty, so any byte written through the link would show as a nonzero size.
    EXPECT_EQ(fs::file_size(root / "real"), 0u);
}

} // namespace
} // namespace varnelle
