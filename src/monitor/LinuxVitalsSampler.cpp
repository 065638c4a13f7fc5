#include "monitor/LinuxVitalsSampler.h"

#include "monitor/ThermalReading.h"
#include "platform/RawMonotonicClock.h"
#include "platform/ThermalZones.h"

#include <algorithm>
#include <thread>

#include <unistd.h>

namespace varnelle {
namespace {

constexpr double kWarningSomeAvg10 = 10.0;
constexpr double kCriticalSomeAvg10 = 40.0;
constexpr double kCriticalFullAvg10 = 10.0;

} // namespace

LinuxVitalsSampler::LinuxVitalsSampler(VitalsSources sources)
    : m_sources(std::move(sources)), m_compressed(m_sources.sysRoot)
{
    if (!m_sources.clock)
        m_sources.clock = platform::RawMonotonicClock::seconds;
    if (!m_sources.physicalMemory)
        m_sources.physicalMemory = [] {
            const long pages = ::sysconf(_SC_PHYS_PAGES);
            const long size = ::sysconf(_SC_PAGESIZE);
            std::int64_t bytes = 0;
            if (pages <= 0 || size <= 0 ||
                __builtin_mul_overflow(static_cast<std::int64_t>(pages),
                                       static_cast<std::int64_t>(size), &bytes))
                return std::int64_t{0};
            return bytes;
        };
}

CPUTickCounters LinuxVitalsSampler::ticksFromTimes(const platform::CpuTimes& times)
{
    // Interrupt time is kernel time; waiting for I/O is idle. Steal (time a hypervisor gave
    // to others) belongs to neither and is left out of the interval.
    return CPUTickCounters{times.user, times.system + times.irq + times.softirq,
                           times.idle + times.iowait, times.nice};
}

MemoryPressure
LinuxVitalsSampler::pressureForStall(const std::optional<platform::MemoryStall>& stall)
{
    if (!stall)
        return MemoryPressure::normal;
    if (stall->someAvg10 >= kCriticalSomeAvg10 || stall->fullAvg10 >= kCriticalFullAvg10)
        return MemoryPressure::critical;
    if (stall->someAvg10 >= kWarningSomeAvg10)
        return MemoryPressure::warning;
    return MemoryPressure::normal;
}

std::optional<CPUReading> LinuxVitalsSampler::processorLoad()
{
    std::lock_guard lock(m_lock);
    const auto times = m_sources.proc.cpuTimes();
    if (!times)
        return m_meter.latest();
    return m_meter.reading(ticksFromTimes(*times), m_sources.clock());
}

MemoryPressure LinuxVitalsSampler::currentMemoryPressure() const
{
    return pressureForStall(m_sources.proc.memoryStall());
}

ThermalState LinuxVitalsSampler::thermalState() const
{
    return thermalStateFromZones(platform::ThermalZones(m_sources.sysRoot).read());
}

SystemVitals LinuxVitalsSampler::capture()
{
    SystemVitals vitals;
    std::call_once(m_coreCountOnce, [this] {
        m_coreCount = m_sources.proc.processorCount().value_or(
            static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    });
    vitals.coreCount = m_coreCount;
    const auto load = processorLoad();

    const auto memory = m_sources.proc.memInfo();
    // Without the kernel's figure the total is still the installed memory, never 0.
    vitals.memoryTotalBytes =
        memory && memory->memTotal ? *memory->memTotal : m_sources.physicalMemory();
    if (memory) {
        vitals.memoryUsedBytes = memory->usedBytes().value_or(0);
        if (memory->swapTotal && memory->swapFree) {
            vitals.swapTotalBytes = *memory->swapTotal;
            vitals.swapUsedBytes =
                std::max<std::int64_t>(*memory->swapTotal - *memory->swapFree, 0);
        }
    }
    vitals.memoryCompressedBytes = m_compressed.bytes(memory);

    // The application's own footprint: its resident memory that no other process maps, the
    // same quantity the process list counts for it (resident less shared), so its figure
    // reads alike on every view.
    if (const auto self = m_sources.proc.selfStatus()) {
        if (self->rssAnonBytes)
            vitals.appMemoryBytes = *self->rssAnonBytes;
        else
            vitals.appMemoryBytes = self->vmRssBytes.value_or(0);
    }
    vitals.memoryPressure = currentMemoryPressure();
    if (load) {
        vitals.cpuUsage = load->total;
        vitals.userCPU = load->user;
        vitals.systemCPU = load->system;
    }
    vitals.cpuMeasured = load.has_value();
    return vitals;
}

} // namespace varnelle
