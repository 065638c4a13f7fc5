/*
 * Picks the volumes a disk speed test may use and judges their room. eligibleVolumes filters with
 * isEligible and then sorts, while free space is a separate question that the caller puts to
 * hasEnoughFreeSpace, so a full volume still appears in the list.
 */
#include "core/disk/DiskVolumeGate.h"

#include "core/base/Saturating.h"
#include "core/text/LocalizedCompare.h"

#include <algorithm>

namespace varnelle::DiskVolumeGate {

std::optional<std::int64_t> conservativeFreeBytes(std::optional<std::int64_t> importantUsage,
                                                  std::optional<std::int64_t> available)
{
    // With 50 and 30 known the answer is 30; with neither known, the fallback below returns an
    // empty optional, not zero.
    if (importantUsage && available)
        return std::min(*importantUsage, *available);
    return importantUsage ? importantUsage : available;
}

bool hasEnoughFreeSpace(const DiskVolumeInfo& volume, std::int64_t bytesNeeded)
{
    // A volume with exactly twice the bytes passes. saturatingMul stands in for a plain product,
    // whose signed overflow would be undefined.
    return volume.freeBytes && *volume.freeBytes >= saturatingMul(bytesNeeded, 2);
}

bool isEligible(const DiskVolumeInfo& volume)
{
    return volume.isWritable && !volume.isNetwork;
}

std::vector<DiskVolumeInfo> eligibleVolumes(const std::vector<DiskVolumeInfo>& volumes)
{
    std::vector<DiskVolumeInfo> out;
    std::copy_if(volumes.begin(), volumes.end(), std::back_inserter(out), isEligible);
    // Volumes that compare equal keep their input order because the sort is stable.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        const bool aFixed = a.connection == DiskConnectionKind::internalFixed;
        const bool bFixed = b.connection == DiskConnectionKind::internalFixed;
        if (aFixed != bFixed)
            return aFixed;
        return localizedCaseInsensitiveCompare(a.name, b.name) < 0;
    });
    return out;
}

} // namespace varnelle::DiskVolumeGate
