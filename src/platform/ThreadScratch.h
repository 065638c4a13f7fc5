#pragma once

#include <cstddef>
#include <memory>

namespace varnelle::platform {

// A scratch buffer of `Bytes` for each thread that asks, one per `Owner` (a type naming the
// caller), made on the heap at that thread's first use and kept until the thread ends.
// A thread_local array of that size would sit in the static TLS block of every thread the
// process starts, which the C library zeroes, page by page, as it creates each thread: the
// interface thread would pay for it with every worker and every Qt thread started beside the
// first frame, though only the few that read the kernel's netlink replies ever use one.
template <typename Owner, std::size_t Bytes> char* threadScratch()
{
    thread_local const std::unique_ptr<char[]> buffer =
        std::make_unique_for_overwrite<char[]>(Bytes);
    return buffer.get();
}

} // namespace varnelle::platform
