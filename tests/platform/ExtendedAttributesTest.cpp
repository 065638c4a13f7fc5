/*
 * Checks reading extended attributes on real files: a long origin address comes back whole, a link
 * to the same file gives nothing, and a failed read reports its errno.
 */
#include "platform/ExtendedAttributes.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace varnelle::platform {
namespace {

namespace fs = std::filesystem;

TEST(ExtendedAttributes, OriginUrlIsReadFromTheFileItselfNeverThroughALink)
{
    test::TempHome temp;
    const auto download = temp.write("home/Downloads/tool.AppImage", "ELF");
    // 20 + 600 + 14 characters make 634 bytes.
    const std::string url = "https://example.org/" + std::string(600, 'x') + "/tool.AppImage";
    if (::setxattr(download.c_str(), ExtendedAttributes::kOriginUrl, url.data(), url.size(), 0) !=
        0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    const auto plain = temp.write("home/plain.txt", "p");
    fs::create_symlink(download, temp.home() / "link");

    EXPECT_EQ(ExtendedAttributes::originUrl(download), url); // longer than the first buffer
    EXPECT_EQ(ExtendedAttributes::originUrl(temp.home() / "link"), std::nullopt);

    int error = 0;
    EXPECT_EQ(ExtendedAttributes::read(plain, ExtendedAttributes::kOriginUrl, &error),
              std::nullopt);
    // Both failures return nullopt, so only the error tells a file without the attribute (ENODATA)
    // from a missing file (ENOENT).
    EXPECT_EQ(error, ENODATA);
    EXPECT_EQ(
        ExtendedAttributes::read(temp.home() / "missing", ExtendedAttributes::kOriginUrl, &error),
        std::nullopt);
    EXPECT_EQ(error, ENOENT);
}

} // namespace
} // namespace varnelle::platform
