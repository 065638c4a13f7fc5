#pragma once

#include "core/base/Section.h"
#include "core/health/HealthScore.h"
#include "core/health/ToolAction.h"
#include "core/scan/CleanupResult.h"
#include "core/scan/ScanCategory.h"
#include "core/scan/ScanEvent.h"
#include "core/scan/ScanEventStream.h"
#include "core/scan/ScanItem.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

// The one object through which screens reach the machine's maintenance work. Optional
// capabilities are found by dynamic_cast to their own interfaces.
//
// Operations that block (scan, clean, tools, the health score) run on a worker thread, honour
// their stop token between entries, throw CancellationError when stopped and the
// implementer's own PlainLanguageError otherwise.
class MaintenanceEngine {
public:
    // The section and the path being looked at.
    using ScanProgressSink = std::function<void(Section, const std::string&)>;
    using ScanEventSink = std::function<void(const ScanEvent&)>;

    virtual ~MaintenanceEngine() = default;

    // Where the disk speed test writes; by default the user's cache folder, else the
    // temporary folder.
    virtual std::filesystem::path speedTestDirectory() const;

    virtual HealthScore computeHealthScore(std::stop_token stop) = 0;

    virtual bool isSectionAvailable(Section section) const = 0;
    // By default the same answer as isSectionAvailable.
    virtual bool isSectionScannable(Section section) const;

    // The live callbacks of one scan, handed over with the call that starts it and called on
    // that scan's worker thread; an empty function is absent. Only that scan calls them: the
    // engine keeps no sink of its own and no "current operation", and each operation stops
    // through its own token alone.
    struct ScanListeners {
        ScanEventSink events;
        ScanProgressSink progress;
    };

    virtual std::vector<ScanCategory> scan(Section section, std::stop_token stop,
                                           const ScanListeners& listeners) = 0;
    // The same scan with no one listening.
    std::vector<ScanCategory> scan(Section section, std::stop_token stop);

    virtual CleanupResult clean(const std::vector<ScanItem>& items, std::stop_token stop) = 0;

    virtual std::vector<ToolAction> availableTools() const = 0;
    virtual CleanupResult run(const ToolAction& tool, std::stop_token stop) = 0;

    virtual std::string deviceName() const = 0;

    virtual bool supportsDuskmapDrillDown() const;
    // By default no categories.
    virtual std::vector<ScanCategory> scanDuskmap(const std::string& path, std::stop_token stop);

    // One scan of `section` as a stream of events: the stream's own sectionStarted, the
    // scan's live events, then sectionCompleted, or one cancelled when the scan is stopped.
    // Ends with the scan's error when it fails otherwise. The scan's events go to the stream
    // alone and its places to `progress`; the engine must outlive the stream.
    ScanEventStream scanStream(Section section, std::stop_token stop = {},
                               ScanProgressSink progress = {});
};

// The first of the given cache folders, or the temporary folder when there is none.
std::filesystem::path speedTestDirectoryFrom(const std::vector<std::filesystem::path>& caches);

} // namespace varnelle
