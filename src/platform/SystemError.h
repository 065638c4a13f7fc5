#pragma once

#include <cerrno>
#include <string>

namespace varnelle::platform {

// The C library's own sentence for an errno value ("Permission denied").
std::string errnoText(int error);

// Repeats a system call while it is interrupted by a signal.
template <typename Call> auto retryOnInterrupt(Call call)
{
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

} // namespace varnelle::platform
