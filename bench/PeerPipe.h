#pragma once

// The two ends of the pipe between the scan driver and its peer runner: the runner's answer
// for one peer, and whole reads and writes of fixed-size records. Plain C library only, since
// the runner is kept free of everything the driver links.
#include <cstddef>

#include <unistd.h>

namespace varnelle::peerpipe {

struct Reply {
    int status = -1;
    long peakKiB = 0;
};

inline bool readAll(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const auto n = ::read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const auto n = ::write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace varnelle::peerpipe
