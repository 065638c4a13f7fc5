#pragma once

namespace varnelle::platform {

// How many processors this process may run on: the count in its affinity mask, so a process
// pinned or confined to a few cores gets only those, never more than are online, at least 1.
unsigned usableProcessors();

} // namespace varnelle::platform
