#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnelle {

// Which running processes were started from a listed application, so the clean and the
// applications list can hold back an application that is open.
class RunningAppProbe {
public:
    virtual ~RunningAppProbe() = default;

    // The process identifiers of the running applications started from the application at
    // `applicationPath`; empty when it is not running.
    virtual std::vector<std::int32_t>
    runningProcessIDs(const std::string& applicationPath) const = 0;
};

} // namespace varnelle
