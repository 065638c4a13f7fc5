#pragma once

#include "core/disk/DiskSpeedTypes.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace varnelle {

// What a disk speed run reports, in order: progress of each phase, one completed sample per
// pass, or one failure whose text is ready to show.
struct DiskSpeedEvent {
    enum class Kind { writing, reading, completed, failed };
    Kind kind = Kind::writing;
    double progress = 0;    // writing, reading: greater than 0, at most 1
    DiskSpeedSample sample; // completed
    std::string message;    // failed
};

// One run of the disk speed test. The screen creates one per start and talks to it through
// this interface, so a fake can stand in for the disk in its tests.
class DiskSpeedTesting {
public:
    using EventSink = std::function<void(const DiskSpeedEvent&)>;

    virtual ~DiskSpeedTesting() = default;

    // Starts the run and returns at once. `events` and then `finished` are called on the
    // tester's own thread; `finished` comes once, after the last event and after the scratch
    // file was removed (or could not be), however the run ended.
    virtual void run(int passes, DiskSpeedTestSize size, const std::filesystem::path& directory,
                     EventSink events, std::function<void()> finished) = 0;

    // Asks the run to stop within one chunk; returns at once. No event follows but `finished`.
    virtual void cancel() = 0;

    // Set when the run's scratch file could not be removed; read after `finished`.
    virtual std::optional<std::string> cleanupFailure() const = 0;
};

} // namespace varnelle
