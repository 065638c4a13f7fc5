#pragma once

#include "core/health/HealthScore.h"
#include "core/health/ToolAction.h"
#include "core/scan/CleanupResult.h"
#include "core/scan/ScanCategory.h"
#include "core/scan/ScanEvent.h"
#include "core/scan/ScanEventStream.h"
#include "core/scan/ScanItem.h"
#include "core/scan/Section.h"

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

    virtual std::vector<ScanCategory> scan(Section section, std::stop_token stop) = 0;

    // The live callbacks of a running scan, called on the scan's worker thread. An empty
    // function is "absent". By default nothing is stored: reads are always absent.
    virtual ScanProgressSink scanProgress() const;
    virtual void setScanProgress(ScanProgressSink sink);
    virtual ScanEventSink scanEvents() const;
    virtual void setScanEvents(ScanEventSink sink);

    // Asks the running scan to stop; callable from any thread. By default clears the progress
    // sink and then the event sink through the setters above.
    virtual void stopScan();

    virtual CleanupResult clean(const std::vector<ScanItem>& items, std::stop_token stop) = 0;

    virtual std::vector<ToolAction> availableTools() const = 0;
    virtual CleanupResult run(const ToolAction& tool, std::stop_token stop) = 0;

    virtual std::string deviceName() const = 0;

    virtual bool supportsDuskmapDrillDown() const;
    // By default no categories.
    virtual std::vector<ScanCategory> scanDuskmap(const std::string& path, std::stop_token stop);

    // One scan of `section` as a stream of events: the stream's own sectionStarted, the
    // engine's live events, then sectionCompleted, or one cancelled when the scan is stopped.
    // Ends with the scan's error when it fails otherwise. While it runs the stream owns the
    // scanEvents slot, which it empties as it ends; the engine must outlive the stream.
    ScanEventStream scanStream(Section section, std::stop_token stop = {});
};

// The first of the given cache folders, or the temporary folder when there is none.
std::filesystem::path speedTestDirectoryFrom(const std::vector<std::filesystem::path>& caches);

} // namespace varnelle
