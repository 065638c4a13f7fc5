#pragma once

namespace varnelle::platform {

// Raises this process's soft limit of open files to its hard limit, which needs no privilege.
// Leaves the limit as it is when it cannot be read or raised.
void raiseOpenFileLimit();

} // namespace varnelle::platform
