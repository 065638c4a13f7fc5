#pragma once

#include "core/base/Section.h"
#include "core/disk/MountTable.h"
#include "core/scan/ScanCategory.h"
#include "core/scan/ScanEventCoalescer.h"
#include "core/scan/ScanScope.h"
#include "core/scan/ScanScopeDeviceCache.h"
#include "engine/base/EngineSinks.h"
#include "engine/clean/FoundItems.h"
#include "engine/walk/ScopePathFilter.h"
#include "engine/walk/WalkContext.h"
#include "engine/walk/WalkScope.h"

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace varnelle {

// The state of one engine operation: its own stop token, the section it scans, the scope it
// applies, the skips it reported, the hard-linked files it counted, and the category streaming
// through the coalescer to the engine's sinks. One session per operation, used by one thread.
class ScanSession : public WalkContext, public WalkScope {
public:
    struct Options {
        std::optional<Section> section; // absent for work outside a section scan
        std::string home;
        std::vector<std::string> userSelectedRoots;
        std::stop_token stop;
        // Off for work that runs a section's routine without scanning the section (the tune-up
        // plan, the security check): no section is shown as being scanned.
        bool reportsProgress = true;
    };

    using Emit = std::function<void(const ScanItem&)>;
    using Build = std::function<std::vector<ScanItem>(const Emit&)>;

    // `openWait` outlives the session: after one slow open every later open waits less.
    ScanSession(Options options, const EngineSinks& sinks, ScanEventCoalescer& coalescer,
                std::atomic<double>& openWait, FoundItems* found = nullptr);

    const std::optional<Section>& section() const { return m_options.section; }
    const std::string& home() const { return m_options.home; }
    const std::vector<std::string>& userSelectedRoots() const
    {
        return m_options.userSelectedRoots;
    }
    std::stop_token stopToken() const { return m_options.stop; }

    // WalkContext and WalkScope
    bool stopRequested() const override { return m_options.stop.stop_requested(); }
    bool isOutOfScope(const std::string& path) override;
    // For an entry inside a walk whose folder is in scope.
    bool isOutOfScopeOnDevice(const std::string& path, std::uint64_t device) override;
    // For entries inside a walk: the folder holding `path` is in scope already.
    bool isOutOfScopeByPath(const std::string& path) override;
    bool canDescend(const std::string& path, int relativeDepth) override;
    // Whether folders at `path` open or fail at once: it lies on a local disk's file system,
    // where no server or daemon answers an open, as the mount table tells without touching it.
    bool opensAtOnce(const std::string& path) override;
    void progress(const std::string& path) override;
    bool countLinkedFileOnce(std::uint64_t device, std::uint64_t inode) override;

    // The full scope check without a report; `device` is the path's st_dev when known.
    std::optional<ScanScope::Exclusion>
    exclusion(const std::string& path,
              std::optional<std::uint64_t> device = std::nullopt) const override;

    // The checks of isOutOfScopeOnDevice and canDescend without a report, for work that
    // reports what it met later, in an order of its own.
    std::optional<ScanScope::Exclusion> exclusionOnDevice(const std::string& path,
                                                          std::uint64_t device);
    std::optional<ScanScope::Exclusion> descentExclusion(const std::string& path,
                                                         int relativeDepth);

    // What the file system says of a path on a device (the answer kept for the device).
    ScanScope::Probe probe(const std::string& path, std::uint64_t device);
    // The verdict on a path's volume from what its file system said, without a report; safe
    // to call from several threads at once.
    std::optional<ScanScope::Exclusion> volumeExclusion(const std::string& path,
                                                        const ScanScope::Probe& probe) const;

    // The path-only check of isOutOfScopeByPath without a report; safe to call from several
    // threads at once.
    std::optional<ScanScope::Exclusion> pathExclusion(const std::string& path) const override;
    const ScopePathFilter& pathFilter() const { return m_pathFilter; }

    // Reports a skipped path once, at most 64 per session, and only while an event sink is set.
    void reportSkip(const std::string& path, ScanScope::Exclusion reason);

    void publish(const ScanEvent& event) const { m_sinks.publish(event); }

    // Announces a category, lets `build` fill it (each item handed to its announce callback goes
    // through the coalescer at once), then finishes it with its final totals.
    ScanCategory streamCategory(std::string id, std::string title,
                                std::optional<std::string> subtitle, std::string iconName,
                                const Build& build);

    // An item measured again after it was emitted.
    void revise(const ScanItem& item, const std::string& categoryID, std::int64_t previousBytes);

    // Flushes the held totals, reports the final ones and records the category as finished.
    void finishCategory(const ScanCategory& category);

    const std::vector<ScanCategory>& completedCategories() const { return m_completed; }

    // Remembers what the clean needs to re-check an item before touching it.
    void remember(const std::string& id, FoundRecord record);
    // Remembers a set of identical files (the kept copy first), so a clean never takes them all.
    void rememberIdenticalFiles(std::vector<std::string> paths);

private:
    void emitAll(const std::vector<ScanEvent>& events) const;
    bool scopeApplies() const;

    Options m_options;
    const EngineSinks& m_sinks;
    ScanEventCoalescer& m_coalescer;
    std::atomic<double>& m_openWait;
    FoundItems* m_found;
    ScopePathFilter m_pathFilter;
    MountTable m_mounts;
    // What the file system says is asked once per device for the whole operation.
    mutable ScanScopeDeviceCache m_probes;
    std::set<std::string> m_reportedSkips;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_linkedFiles;
    std::vector<ScanCategory> m_completed;
};

} // namespace varnelle
