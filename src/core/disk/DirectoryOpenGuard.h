#pragma once

#include "core/base/MonotonicClock.h"
#include "core/disk/DirectoryOpenPool.h"

#include <chrono>
#include <functional>
#include <string>

namespace varnelle {

// Opens a directory on a worker and waits for it only a bounded time, polling a stop request,
// so a folder whose opening hangs (a dead NFS server, a stuck FUSE daemon) cannot block a scan.
namespace DirectoryOpenGuard {

enum class Outcome { opened, refused, pending };

inline constexpr double defaultTimeout = 8.0; // seconds

// How often the waiting caller looks at its stop request.
inline constexpr std::chrono::milliseconds pollSlice{250};

// Answers whether the path could be opened; called on a worker thread.
using Opener = std::function<bool(const std::string& path)>;

// open(O_RDONLY | O_DIRECTORY | O_CLOEXEC), closed again at once.
bool systemOpen(const std::string& path);

// Waits at most `timeoutSeconds` plus one look at `shouldStop`, and notices a stop request
// within one slice. An open that has not answered in time, or a stop, gives `pending`; the
// open is not interrupted, its late answer is dropped, and if it had not started yet it never
// runs. A non-finite or negative time-out counts as 0: only an answer already there is taken.
Outcome check(const std::string& path, double timeoutSeconds,
              const std::function<bool()>& shouldStop, const Opener& opener = systemOpen,
              const MonotonicClock& clock = MonotonicClock::system(),
              DirectoryOpenPool& pool = DirectoryOpenPool::shared());

} // namespace DirectoryOpenGuard
} // namespace varnelle

template <> struct std::hash<varnelle::DirectoryOpenGuard::Outcome> {
    std::size_t operator()(varnelle::DirectoryOpenGuard::Outcome o) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(o));
    }
};
