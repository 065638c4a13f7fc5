#include "core/disk/DirectoryOpenGuard.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace varnelle::DirectoryOpenGuard {

namespace {

// Shared by the waiting caller and the worker; lives as long as the longer of the two.
struct Box {
    std::mutex lock;
    std::condition_variable done;
    std::optional<bool> stored;
    bool abandoned = false;
};

// now + timeout, held at the clock's limit: a long time-out on a clock that has been running
// for months must not wrap around into the past.
MonotonicClock::Duration deadlineAfter(MonotonicClock::Duration now,
                                       MonotonicClock::Duration timeout)
{
    if (now > MonotonicClock::Duration::zero() && timeout > MonotonicClock::Duration::max() - now)
        return MonotonicClock::Duration::max();
    return now + timeout;
}

Outcome abandon(Box& box)
{
    std::lock_guard lock(box.lock);
    box.abandoned = true;
    return Outcome::pending;
}

} // namespace

bool systemOpen(const std::string& path)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

Outcome check(const std::string& path, double timeoutSeconds,
              const std::function<bool()>& shouldStop, const Opener& opener,
              const MonotonicClock& clock, DirectoryOpenPool& pool)
{
    auto box = std::make_shared<Box>();
    pool.submit([box, path, opener] {
        {
            std::lock_guard lock(box->lock);
            if (box->abandoned)
                return; // the caller gave up before this job got a thread
        }
        const bool ok = opener ? opener(path) : false;
        {
            std::lock_guard lock(box->lock);
            box->stored = ok;
        }
        box->done.notify_all();
    });

    const auto deadline = deadlineAfter(clock.now(), durationFromSeconds(timeoutSeconds));
    for (;;) {
        const auto remaining = deadline - clock.now();
        const auto slice = std::clamp<MonotonicClock::Duration>(
            remaining, MonotonicClock::Duration::zero(), pollSlice);
        {
            std::unique_lock lock(box->lock);
            if (clock.waitFor(box->done, lock, slice, [&] { return box->stored.has_value(); }))
                return *box->stored ? Outcome::opened : Outcome::refused;
        }
        if (shouldStop && shouldStop())
            return abandon(*box);
        if (clock.now() >= deadline)
            return abandon(*box);
    }
}

} // namespace varnelle::DirectoryOpenGuard
