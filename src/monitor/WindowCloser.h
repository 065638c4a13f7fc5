#pragma once

#include <cstdint>
#include <vector>

namespace varnelle {

// Closes an application's windows the way its close button would, where the desktop allows it.
class WindowCloser {
public:
    virtual ~WindowCloser() = default;

    // Asks every window of these processes to close; false when none was found.
    virtual bool closeWindows(const std::vector<std::int32_t>& pids) = 0;
    // Whether any of these processes has a window that closeWindows would ask, without asking.
    virtual bool hasWindows(const std::vector<std::int32_t>& pids) = 0;
    // Every process with a window on screen that closeWindows would ask; none where the
    // desktop cannot tell.
    virtual std::vector<std::int32_t> windowOwners() { return {}; }
};

} // namespace varnelle
