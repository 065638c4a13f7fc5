/*
 * Tests two readers of package data on small inputs made on the spot. For AppImages, appImage()
 * lays out an ELF image in memory with the put helpers, write() saves it, and the tests ask for
 * its magic and its update information. For dpkg, the test writes a status file and two file lists
 * into a temporary folder, then asks which package owns a path and what is known about the
 * installed ones.
 */
#include "engine/EngineTestSupport.h"
#include "engine/scans/AppImageFile.h"
#include "engine/scans/DpkgDatabase.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using namespace varnelle;

namespace {

// Stores the low byte first whatever the host's byte order, so 3 becomes 03 00. The index is not
// checked: the vector must already reach past the last byte written.
void put16(std::vector<unsigned char>& b, std::size_t at, std::uint16_t v)
{
    b[at] = v & 0xff;
    b[at + 1] = v >> 8;
}
void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xff;
}
void put64(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = (v >> (8 * i)) & 0xff;
}

// A minimal little-endian ELF64 image with the AppImage type-2 magic and a ".upd_info"
// section holding `updateInfo` (padded with zeros).
std::vector<unsigned char> appImage(const std::string& updateInfo)
{
    // The length is given because the text holds zero bytes; without it the string would end at
    // the first one. 1 + 9 + 1 + 9 + 1 makes 21, which puts .shstrtab at offset 1 and .upd_info at
    // 11.
    const std::string names = std::string("\0.shstrtab\0.upd_info\0", 21);
    // The parts do not overlap: the ELF header fills bytes 0 to 63, the names 64 to 84, the update
    // text 128 to 191, and three 64-byte section headers run from 256 to the end at 448.
    const std::size_t namesAt = 64, infoAt = 128, infoSize = 64, shAt = 256;
    std::vector<unsigned char> b(shAt + 3 * 64, 0);
    std::memcpy(b.data(),
                "\x7f"
                "ELF",
                4);
    b[4] = 2; // 64-bit
    b[5] = 1; // little-endian
    b[6] = 1;
    b[8] = 'A';
    b[9] = 'I';
    b[10] = 2;
    // The ELF header fields that lead to the sections: table offset, entry size, three entries,
    // and index 1 for the section holding the names.
    put64(b, 0x28, shAt);
    put16(b, 0x3A, 64);
    put16(b, 0x3C, 3);
    put16(b, 0x3E, 1);
    std::memcpy(b.data() + namesAt, names.data(), names.size());
    // Text beyond 64 bytes is cut so that it cannot run out of its section.
    std::memcpy(b.data() + infoAt, updateInfo.data(), std::min(updateInfo.size(), infoSize));
    // section 1: .shstrtab
    put32(b, shAt + 64, 1);
    // Within a section header 0x18 holds the file offset and 0x20 the size. Header n starts at
    // shAt + n * 64; header 0 stays zero, as ELF reserves it.
    put64(b, shAt + 64 + 0x18, namesAt);
    put64(b, shAt + 64 + 0x20, names.size());
    // section 2: .upd_info
    put32(b, shAt + 128, 11);
    put64(b, shAt + 128 + 0x18, infoAt);
    put64(b, shAt + 128 + 0x20, infoSize);
    return b;
}

void write(const fs::path& p, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(AppImageFile, MagicAndUpdateInformation)
{
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    write(root / "with.AppImage", appImage("gh-releases-zsync|me|app|latest|App-*.zsync"));
    write(root / "without.AppImage", appImage(""));
    // Still a complete ELF image with the section in place; one changed magic byte is all that
    // separates it from an AppImage.
    auto notImage = appImage("x");
    notImage[8] = 'X';
    write(root / "plain.AppImage", notImage);

    EXPECT_TRUE(AppImageFile::hasMagic(root / "with.AppImage"));
    EXPECT_TRUE(AppImageFile::hasMagic(root / "without.AppImage"));
    EXPECT_FALSE(AppImageFile::hasMagic(root / "plain.AppImage"));
    EXPECT_FALSE(AppImageFile::hasMagic(root / "missing"));

    EXPECT_TRUE(AppImageFile::hasUpdateInformation(root / "with.AppImage"));
    EXPECT_FALSE(AppImageFile::hasUpdateInformation(root / "without.AppImage"));
    test::writeFile(root / "short", 5);
    EXPECT_FALSE(AppImageFile::hasUpdateInformation(root / "short"));
}

TEST(DpkgDatabase, OwnersSizesAndVersions)
{
    QTemporaryDir dir;
    const fs::path admin(dir.path().toStdString());
    fs::create_directories(admin / "info");
    std::ofstream(admin / "info/gimp.list") << "/.\n/usr\n/usr/share/applications/gimp.desktop\n";
    // The list's file name carries the architecture, yet the owner expected below is plain
    // "libfoo".
    std::ofstream(admin / "info/libfoo:amd64.list") << "/usr/share/applications/foo.desktop\n";
    std::ofstream(admin / "status")
        << "Package: gimp\nStatus: install ok installed\nInstalled-Size: 20000\nVersion: "
           "2.10.34-1\n"
           "\n"
           "Package: libfoo\nStatus: deinstall ok config-files\nInstalled-Size: 5\nVersion: 1\n"
           "\n"
           "Package: other\nStatus: install ok installed\nInstalled-Size: 1\n";

    DpkgDatabase db(admin);
    EXPECT_TRUE(db.isReadable());
    // Ownership comes from the file lists, so libfoo is still named here although its status is no
    // longer installed. A path without an owner is left out of the map rather than mapped to an
    // empty name.
    const auto owners =
        db.owners({"/usr/share/applications/gimp.desktop", "/usr/share/applications/foo.desktop",
                   "/usr/share/applications/none.desktop"});
    EXPECT_EQ(owners.at("/usr/share/applications/gimp.desktop"), "gimp");
    EXPECT_EQ(owners.at("/usr/share/applications/foo.desktop"), "libfoo");
    EXPECT_FALSE(owners.contains("/usr/share/applications/none.desktop"));

    const auto packages = db.packages({"gimp", "libfoo"});
    ASSERT_TRUE(packages.contains("gimp"));
    // dpkg gives Installed-Size in KiB: 20000 becomes 20,480,000 bytes.
    EXPECT_EQ(packages.at("gimp").installedBytes, 20000 * 1024);
    EXPECT_EQ(packages.at("gimp").version, "2.10.34-1");
    EXPECT_FALSE(packages.contains("libfoo")); // not installed any more
    EXPECT_TRUE(db.statusModified().has_value());
    EXPECT_FALSE(DpkgDatabase(admin / "none").isReadable());
}
