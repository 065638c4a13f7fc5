/*
 * Compares the two open-file limits first, so the write is skipped when the soft one already
 * matches.
 */
#include "platform/OpenFileLimit.h"

#include <sys/resource.h>

namespace varnelle::platform {

void raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace varnelle::platform
