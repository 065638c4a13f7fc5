#pragma once

#include "core/scan/ScanScope.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varnelle {

// What walks that measure ahead on helper threads ask of the operation they measure for:
// whether it was stopped, and what its scope leaves out, without reporting anything. The
// operation's own state stays with it; these questions are all a helper may put.
class WalkScope {
public:
    virtual ~WalkScope() = default;

    virtual bool stopRequested() const = 0;
    // The full scope check of `path`; `device` is its st_dev when known.
    virtual std::optional<ScanScope::Exclusion>
    exclusion(const std::string& path, std::optional<std::uint64_t> device) const = 0;
    // The check by path alone, for a path whose folder is in scope; safe to call from several
    // threads at once.
    virtual std::optional<ScanScope::Exclusion> pathExclusion(const std::string& path) const = 0;
    // Whether folders at `path` open or fail at once (a local disk's file system).
    virtual bool opensAtOnce(const std::string& path) = 0;
};

} // namespace varnelle
