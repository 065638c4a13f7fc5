#pragma once

#include "core/base/Hashing.h"
#include "core/disk/DiskConnectionKind.h"

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// One mounted volume, as the disk speed test lists and describes it.
struct DiskVolumeInfo {
    // Stable identifier, see stableID().
    std::string id;
    std::string name;
    // The mount point when volumes are listed; the probed directory when one is described.
    std::string mountPath;
    DiskConnectionKind connection = DiskConnectionKind::unknown;
    // The kernel's short type name of the mounted file system ("ext4", "nfs4").
    std::optional<std::string> filesystem;
    std::optional<std::int64_t> capacityBytes;
    std::optional<std::int64_t> freeBytes;
    bool isWritable = false;
    // Not known to be local.
    bool isNetwork = false;

    // The UUID when present and not empty; otherwise
    // "vol:<name>|<capacity or 0>|<file system or nothing>".
    static std::string stableID(const std::optional<std::string>& uuid, const std::string& name,
                                std::optional<std::int64_t> capacityBytes,
                                const std::optional<std::string>& filesystem);

    // The name shown for the default target: "Startup disk" when volumes can be chosen.
    static std::string defaultTargetName(bool hasChooser);

    // "<connection> · Writable · <FS> · <capacity> · <free> free", and, for a test size, a
    // note when the free space is unknown or below twice that size.
    std::string detailSummary(std::optional<std::int64_t> testBytes,
                              const std::optional<std::string>& testLabel) const;

    bool operator==(const DiskVolumeInfo&) const = default;
};

void to_json(nlohmann::json& j, const DiskVolumeInfo& v);
void from_json(const nlohmann::json& j, DiskVolumeInfo& v);

} // namespace varnelle

template <> struct std::hash<varnelle::DiskVolumeInfo> {
    std::size_t operator()(const varnelle::DiskVolumeInfo& v) const noexcept
    {
        return varnelle::hashAll(v.id, v.name, v.mountPath, v.connection, v.filesystem,
                                 v.capacityBytes, v.freeBytes, v.isWritable, v.isNetwork);
    }
};
