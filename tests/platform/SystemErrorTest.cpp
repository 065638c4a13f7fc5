/*
 * Checks the wording errnoText gives for two common errors, and that retryOnInterrupt repeats a
 * call that fails with EINTR.
 */
#include "platform/SystemError.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace varnelle::platform {
namespace {

TEST(SystemError, ErrnoTextIsTheLibraryWording)
{
    EXPECT_EQ(errnoText(ENOENT), "No such file or directory");
    EXPECT_EQ(errnoText(EACCES), "Permission denied");
    int calls = 0;
    const auto result = retryOnInterrupt([&] {
        ++calls;
        // Calls one and two fail with EINTR, so the 7 comes from the third.
        errno = calls < 3 ? EINTR : 0;
        return calls < 3 ? -1 : 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace varnelle::platform
