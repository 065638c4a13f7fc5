#include "platform/Processors.h"
#include "common/TestSupport.h"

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
    const auto pinned = test::onOneProcessor([] { return usableProcessors(); });
    EXPECT_EQ(pinned, 1u);
}

} // namespace
} // namespace varnelle::platform
