#pragma once

#include "core/disk/DiskVolumeInfo.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace varnelle {

// Which volumes may take a disk speed test, and whether one has room for it.
namespace DiskVolumeGate {

// The smaller of the two when both are known, else the known one.
std::optional<std::int64_t> conservativeFreeBytes(std::optional<std::int64_t> importantUsage,
                                                  std::optional<std::int64_t> available);

// Known free space of at least twice the bytes needed; unknown space is never enough.
bool hasEnoughFreeSpace(const DiskVolumeInfo& volume, std::int64_t bytesNeeded);

// Writable and local.
bool isEligible(const DiskVolumeInfo& volume);

// The eligible volumes, the internal fixed ones first, then by name (localized, case ignored).
std::vector<DiskVolumeInfo> eligibleVolumes(const std::vector<DiskVolumeInfo>& volumes);

} // namespace DiskVolumeGate

} // namespace varnelle
