/*
 * Reads the boot time on first use, keeps it, and adds process start ticks to it to get dates.
 */
#include "monitor/BootTime.h"

#include <chrono>

namespace varnelle {

std::shared_ptr<const BootTime> BootTime::ofSystem()
{
    static const auto shared = std::make_shared<const BootTime>();
    return shared;
}

std::shared_ptr<const BootTime> BootTime::readingOf(const platform::ProcFs& proc)
{
    return proc.root() == platform::ProcFs().root() ? ofSystem()
                                                    : std::make_shared<const BootTime>(proc);
}

std::optional<std::int64_t> BootTime::seconds() const
{
    // A failed reading is kept as well and not tried again.
    std::call_once(m_once, [this] { m_seconds = m_proc.bootTimeSeconds(); });
    return m_seconds;
}

std::optional<Date> BootTime::dateOfStart(std::uint64_t startTicks) const
{
    const auto boot = seconds();
    if (!boot)
        return std::nullopt;
    const auto perSecond = static_cast<std::uint64_t>(platform::ProcFs::clockTicksPerSecond());
    // Whole seconds and the remainder are converted apart so that the multiplication does not
    // overflow early: at 100 ticks per second, 12345 ticks give 123 s plus 450000 µs.
    const auto sinceBoot = std::chrono::microseconds(
        static_cast<std::int64_t>(startTicks / perSecond) * 1'000'000 +
        static_cast<std::int64_t>((startTicks % perSecond) * 1'000'000 / perSecond));
    return Date(std::chrono::seconds(*boot)) +
           std::chrono::duration_cast<Date::duration>(sinceBoot);
}

} // namespace varnelle
