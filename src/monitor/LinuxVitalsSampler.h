#pragma once

#include "core/capabilities/SystemVitalsProvider.h"
#include "core/vitals/MemoryPressure.h"
#include "core/vitals/SystemVitals.h"
#include "monitor/CPUIntervalMeter.h"
#include "monitor/ThermalState.h"
#include "platform/CompressedMemory.h"
#include "platform/ProcFs.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace varnelle {

// Where the sampler reads from; tests point both roots at fixture trees and inject the clock.
struct VitalsSources {
    platform::ProcFs proc;
    std::filesystem::path sysRoot = "/sys";
    std::function<double()> clock; // monotonic seconds; the raw monotonic clock when empty
    // The installed memory when /proc/meminfo has no total; the system's page count times
    // the page size when empty.
    std::function<std::int64_t()> physicalMemory;
};

// Turns /proc and /sys into one SystemVitals reading. Processor load comes from the busy
// ticks between this capture and the previous one at least 0.5 s earlier, so the first
// capture only sets the baseline (cpuMeasured false). Nothing here fails: an unreadable
// figure degrades to 0 or none.
class LinuxVitalsSampler {
public:
    explicit LinuxVitalsSampler(VitalsSources sources = {});

    SystemVitals capture();
    MemoryPressure currentMemoryPressure() const;
    ThermalState thermalState() const;

    // PSI "some avg10" at or above 10 % is warning, at or above 40 % (or "full avg10" at or
    // above 10 %) critical; no PSI reads as normal.
    static MemoryPressure pressureForStall(const std::optional<platform::MemoryStall>& stall);
    static CPUTickCounters ticksFromTimes(const platform::CpuTimes& times);

private:
    std::optional<CPUReading> processorLoad();

    VitalsSources m_sources;
    platform::CompressedMemory m_compressed;
    std::once_flag m_coreCountOnce;
    int m_coreCount = 1;
    std::mutex m_lock; // guards the meter
    CPUIntervalMeter m_meter;
};

// The memory watch's own vitals source: a sampler of its own, so its processor baseline never
// disturbs the performance page's.
class LinuxWatchVitalsProvider : public SystemVitalsProvider {
public:
    explicit LinuxWatchVitalsProvider(VitalsSources sources = {}) : m_sampler(std::move(sources)) {}
    SystemVitals captureVitals() override { return m_sampler.capture(); }

private:
    LinuxVitalsSampler m_sampler;
};

} // namespace varnelle
