#pragma once

#include "core/scan/ScanScope.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>

namespace varnelle {

class ScanScopeProber;

// The prober's answers kept per device for one operation. On Linux everything a probe says
// (file-system type, locality, removable disk) describes the file system a path lies on, so
// every path on one device gets the same answer: a walk that asks about each of its entries
// pays for the mount table, realpath and sysfs once per device instead of once per entry.
// A path under a network mount is still judged by its text alone and never touched. Used by
// one thread at a time.
class ScanScopeDeviceCache {
public:
    explicit ScanScopeDeviceCache(ScanScopeProber& prober);

    // What the prober says about `path`. `device` is the path's st_dev (symbolic links
    // followed) when the caller has read it already; otherwise it is read here. A path whose
    // device cannot be read is probed on its own, uncached.
    ScanScope::Probe probe(const std::filesystem::path& path,
                           std::optional<std::uint64_t> device = std::nullopt);

private:
    ScanScopeProber& m_prober;
    bool m_networkMounts;
    std::unordered_map<std::uint64_t, ScanScope::Probe> m_byDevice;
};

} // namespace varnelle
