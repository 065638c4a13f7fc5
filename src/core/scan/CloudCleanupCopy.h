#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnelle {

// The verdict texts of the cloud cleanup section (local caches of cloud-storage clients).
namespace CloudCleanupCopy {

inline constexpr std::string_view emptyTitle = "No cloud caches found";
inline constexpr std::string_view reportOnlyNote =
    "These are the cache folders Dropbox and other cloud drives keep on this computer, sized "
    "on disk.";

struct Verdict {
    std::string headline;
    std::string support;

    bool operator==(const Verdict&) const = default;
};

// `device` is the device noun the texts name (AppConfig::deviceNoun).
Verdict verdict(std::int64_t measuredBytes, std::string_view device);
std::string emptyMessage(std::string_view device);

} // namespace CloudCleanupCopy

} // namespace varnelle
