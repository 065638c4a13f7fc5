#include "platform/Processors.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

TEST(Processors, CountOnlyTheOnesThisThreadMayRunOn)
{
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
    const auto online = static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_GE(usableProcessors(), 1u);
    EXPECT_LE(usableProcessors(), online);
    EXPECT_LE(usableProcessors(), static_cast<unsigned>(CPU_COUNT(&all)));

    // Pinned to one processor, a thread gets one, however many the machine has.
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
    const auto pinned = usableProcessors();
    ::sched_setaffinity(0, sizeof(all), &all);
    EXPECT_EQ(pinned, 1u);
}

} // namespace
} // namespace varnelle::platform
