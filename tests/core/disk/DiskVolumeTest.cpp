/*
 * Checks the rules that turn raw facts about a volume into a connection kind, a stable ID, a
 * free-space verdict and a line of text. Many of these facts are optional, so the cases keep an
 * unknown value apart from false or zero. Volumes are then filtered and ordered for a test, and
 * finally sent through JSON and back, where an absent optional field is accepted but a missing
 * required one throws.
 */
#include "core/base/Errors.h"
#include "core/disk/DiskVolumeGate.h"
#include "core/text/ByteCountFormatting.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnelle {
namespace {

using K = DiskConnectionKind;

TEST(DiskConnectionKind, ClassifyTable)
{
    const std::optional<bool> T = true, F = false, U = std::nullopt;
    struct Case {
        std::optional<bool> internal, removable, ejectable;
        bool network;
        K expected;
    };
    // Network wins over everything else. Without a known internal flag the kind is unknown, even
    // for a removable disk. After that, either removable or ejectable being true is enough for a
    // removable kind, and anything else, unknown included, counts as fixed.
    const Case cases[] = {
        {U, U, U, true, K::network},
        {T, F, F, true, K::network},
        {U, T, T, false, K::unknown},
        {T, T, U, false, K::internalRemovable},
        {F, T, F, false, K::externalRemovable},
        {T, F, T, false, K::internalRemovable},
        {T, F, U, false, K::internalFixed},
        {F, U, T, false, K::externalRemovable},
        {F, F, F, false, K::externalFixed},
        {T, U, U, false, K::internalFixed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyDiskConnection(c.internal, c.removable, c.ejectable, c.network),
                  c.expected)
            << rawValue(c.expected);
}

TEST(DiskVolumeInfo, StableID)
{
    EXPECT_EQ(DiskVolumeInfo::stableID(std::string("1b2c-UUID"), "Backup", 5, "ext4"), "1b2c-UUID");
    // An empty UUID counts as none, so the ID is built from name, capacity and filesystem. A
    // missing capacity becomes 0 and a missing filesystem leaves its place empty.
    EXPECT_EQ(DiskVolumeInfo::stableID(std::string(""), "Backup", 2'000'000'000, std::nullopt),
              "vol:Backup|2000000000|");
    EXPECT_EQ(DiskVolumeInfo::stableID(std::nullopt, "Backup", std::nullopt, std::nullopt),
              "vol:Backup|0|");
    // A negative capacity goes into the ID unchanged.
    EXPECT_EQ(DiskVolumeInfo::stableID(std::nullopt, "n", -1, std::string("vfat")),
              "vol:n|-1|vfat");
}

// Sizes and filesystem stay unset. The network flag does not follow from the kind, so a network
// volume needs both arguments.
DiskVolumeInfo volume(std::string name, K kind, bool writable = true, bool network = false)
{
    DiskVolumeInfo v;
    // The id has to be copied before the next line moves name away; the mount path then reads
    // v.name for the same reason.
    v.id = name;
    v.name = std::move(name);
    v.mountPath = "/media/" + v.name;
    v.connection = kind;
    v.isWritable = writable;
    v.isNetwork = network;
    return v;
}

TEST(DiskVolumeGate, RoomEligibilityAndOrder)
{
    // The smaller of two figures wins, and a single known figure is used as it is.
    EXPECT_EQ(DiskVolumeGate::conservativeFreeBytes(50, 70), 50);
    EXPECT_EQ(DiskVolumeGate::conservativeFreeBytes(70, 50), 50);
    EXPECT_EQ(DiskVolumeGate::conservativeFreeBytes(std::nullopt, 70), 70);
    EXPECT_EQ(DiskVolumeGate::conservativeFreeBytes(std::nullopt, std::nullopt), std::nullopt);

    auto v = volume("a", K::externalFixed);
    // Unknown free space is never enough, not even for a test of 0 bytes.
    EXPECT_FALSE(DiskVolumeGate::hasEnoughFreeSpace(v, 0));
    v.freeBytes = 200;
    // Twice the test size must be free: 200 is just enough for 100, and 199 is not.
    EXPECT_TRUE(DiskVolumeGate::hasEnoughFreeSpace(v, 100));
    v.freeBytes = 199;
    EXPECT_FALSE(DiskVolumeGate::hasEnoughFreeSpace(v, 100));
    // Doubling the largest 64-bit value would overflow, so the answer must not come from a wrapped
    // product.
    EXPECT_FALSE(DiskVolumeGate::hasEnoughFreeSpace(v, std::numeric_limits<std::int64_t>::max()));

    const auto eligible = DiskVolumeGate::eligibleVolumes({
        volume("beta", K::externalFixed),
        volume("nfs", K::network, true, true),
        volume("Alpha", K::externalFixed),
        volume("readonly", K::internalFixed, false),
        volume("Zeta", K::internalFixed),
    });
    // The network and read-only volumes drop out. Internal ones come first, which puts Zeta ahead
    // of Alpha, and names decide the order within a kind.
    ASSERT_EQ(eligible.size(), 3u);
    EXPECT_EQ(eligible[0].name, "Zeta");
    EXPECT_EQ(eligible[1].name, "Alpha");
    EXPECT_EQ(eligible[2].name, "beta");
}

TEST(DiskVolumeInfo, DetailSummary)
{
    auto v = volume("x", K::externalRemovable, false);
    EXPECT_EQ(v.detailSummary(std::nullopt, std::nullopt), "External / removable (USB, SD, etc.)");
    // Free space is still unset here, so a given test size is reported as not fitting.
    EXPECT_EQ(v.detailSummary(1'000'000'000, std::string("1 GB")),
              "External / removable (USB, SD, etc.) \u00B7 not enough free space for a 1 GB test");
    v.isWritable = true;
    v.filesystem = "exfat";
    v.capacityBytes = 64'000'000'000;
    v.freeBytes = 2'000'000'000;
    EXPECT_EQ(v.detailSummary(1'000'000'000, std::nullopt),
              "External / removable (USB, SD, etc.) \u00B7 Writable \u00B7 EXFAT \u00B7 " +
                  formattedBytes(64'000'000'000) + " \u00B7 " + formattedBytes(2'000'000'000) +
                  " free");
    // One byte more needs 2,000,000,002 free bytes, two above what is there. With no label passed,
    // the text uses the formatted size.
    EXPECT_NE(v.detailSummary(1'000'000'001, std::nullopt)
                  .find("not enough free space for a " + formattedBytes(1'000'000'001)),
              std::string::npos);
    EXPECT_EQ(DiskVolumeInfo::defaultTargetName(true), "Startup disk");
    EXPECT_EQ(DiskVolumeInfo::defaultTargetName(false), "This device's storage");
}

TEST(DiskVolumeInfo, JsonRoundTripAndFailures)
{
    auto v = volume("Data", K::internalFixed);
    v.filesystem = "ext4";
    v.capacityBytes = 10;
    const nlohmann::json j = v;
    EXPECT_EQ(j["connection"], "internalFixed");
    // An unset optional is left out of the JSON and not written as null.
    EXPECT_FALSE(j.contains("freeBytes"));
    EXPECT_EQ(j.get<DiskVolumeInfo>(), v);

    auto bare = j;
    bare.erase("filesystem");
    bare.erase("capacityBytes");
    const auto decoded = bare.get<DiskVolumeInfo>();
    EXPECT_EQ(decoded.filesystem, std::nullopt);
    EXPECT_EQ(decoded.capacityBytes, std::nullopt);

    auto badKind = j;
    // A kind outside the known names must throw and not fall back to unknown.
    badKind["connection"] = "usb";
    EXPECT_THROW(badKind.get<DiskVolumeInfo>(), DecodingError);
    auto missing = j;
    missing.erase("isNetwork");
    EXPECT_THROW(missing.get<DiskVolumeInfo>(), DecodingError);

    auto other = v;
    // Zero free bytes is a known value and must hash differently from an unset one.
    other.freeBytes = 0;
    EXPECT_NE(std::hash<DiskVolumeInfo>{}(other), std::hash<DiskVolumeInfo>{}(v));
}

} // namespace
} // namespace varnelle
