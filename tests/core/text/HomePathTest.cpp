/*
 * Checks how paths are shortened for display with "~", and which folder is named for them, from
 * one table that runs both functions on each row.
 */
#include "core/text/HomePath.h"

#include <gtest/gtest.h>

using namespace varnelle;

TEST(HomePath, ShortensOnlyWholeComponentsOfTheHome)
{
    struct Case {
        const char* path;
        const char* home;
        const char* shortened;
        const char* folder;
    };
    // "/home/anna/x" begins with the text "/home/ann" but is another person's folder, so it stays
    // whole. A trailing slash on the home makes no difference; one on the path is kept when
    // shortening but ignored when finding the folder.
    const Case cases[] = {
        {"/home/ann/Desktop/report.pdf", "/home/ann", "~/Desktop/report.pdf", "~/Desktop"},
        {"/home/ann/Desktop/report.pdf", "/home/ann/", "~/Desktop/report.pdf", "~/Desktop"},
        {"/home/ann", "/home/ann", "~", "/home"},
        {"/home/anna/x", "/home/ann", "/home/anna/x", "/home/anna"},
        {"/var/tmp/a", "/home/ann", "/var/tmp/a", "/var/tmp"},
        {"/top", "/home/ann", "/top", "/"},
        {"/home/ann/.cache/go-build/ab/", "/home/ann", "~/.cache/go-build/ab/",
         "~/.cache/go-build"},
        {"smappservice:mainApp", "/home/ann", "smappservice:mainApp", ""},
        {"/home/ann/x", "", "/home/ann/x", "/home/ann"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HomePath::shortened(c.path, c.home), c.shortened) << c.path;
        EXPECT_EQ(HomePath::folderOf(c.path, c.home), c.folder) << c.path;
    }
}
