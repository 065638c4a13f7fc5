#pragma once

#include "core/settings/JsonDates.h"
#include "platform/ProcFs.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace varnelle {

// When the machine booted ("btime" of /proc/stat), read once and shared by everything that
// dates a process's start. /proc/stat works it out afresh from the wall clock at each read, so
// two readings taken on either side of a clock step disagree: a start date worked out by one
// reader would then match no process for another, and a stop would find nothing to stop.
class BootTime {
public:
    explicit BootTime(platform::ProcFs proc = platform::ProcFs()) : m_proc(std::move(proc)) {}

    // The one reading of this machine's /proc that every sampler of the real system shares.
    static std::shared_ptr<const BootTime> ofSystem();
    // That shared reading for the system's /proc; a reading of its own for any other root.
    static std::shared_ptr<const BootTime> readingOf(const platform::ProcFs& proc);

    // Seconds since 1970; none when /proc/stat cannot be read.
    std::optional<std::int64_t> seconds() const;
    // The date of a start time in clock ticks since boot.
    std::optional<Date> dateOfStart(std::uint64_t startTicks) const;

private:
    platform::ProcFs m_proc;
    mutable std::once_flag m_once;
    mutable std::optional<std::int64_t> m_seconds;
};

} // namespace varnelle
