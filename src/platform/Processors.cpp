/*
 * Takes the smaller of the online processor count and the affinity mask's size: 16 online with 4
 * allowed gives 4.
 */
#include "platform/Processors.h"

#include <algorithm>

#include <sched.h>
#include <unistd.h>

namespace varnelle::platform {

unsigned usableProcessors()
{
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    unsigned count = online > 0 ? static_cast<unsigned>(online) : 1u;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // If this fails, the online count stands.
    if (::sched_getaffinity(0, sizeof(mask), &mask) == 0) {
        const int allowed = CPU_COUNT(&mask);
        if (allowed > 0)
            count = std::min(count, static_cast<unsigned>(allowed));
    }
    return std::max(1u, count);
}

} // namespace varnelle::platform
