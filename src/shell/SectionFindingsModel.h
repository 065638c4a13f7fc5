#pragma once

#include "core/base/Section.h"
#include "core/scan/CleanupResult.h"
#include "core/scan/ScanCategory.h"
#include "core/scan/ScanEvent.h"
#include "core/scan/ScanItem.h"
#include "shell/CleanFlow.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace varnelle {

class AppEnvironment;
struct CleanedItems;

// The state behind the scan of one section: its phase, the person's selection of found items
// and the outcome of its cleans, which move a selection to the Trash through the model's own
// clean flow (cleanFlow()) and are recorded as activity. The model applies each outcome of its
// flow once, and follows the cleans of every other page through the shared clean notices.
// Every scan carries a generation, so a scan started later always decides the final phase.
// Main thread only; the engine's work runs on workers.
class SectionFindingsModel : public QObject {
    Q_OBJECT
public:
    struct Scanning {
        double progress = 0;
        bool operator==(const Scanning&) const = default;
    };
    struct Results {
        std::vector<ScanCategory> categories;
        bool operator==(const Results&) const = default;
    };
    struct Error {
        std::string text;
        bool operator==(const Error&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    using Phase = std::variant<Scanning, Results, Error, Idle, Unavailable, Empty>;

    static constexpr std::string_view stoppedScanText =
        "Scan stopped. Results are incomplete; scan again when ready.";
    static constexpr std::string_view stoppedCleanText = "Stopped. Nothing else was removed.";

    SectionFindingsModel(Section section, AppEnvironment& env, QObject* parent = nullptr);
    ~SectionFindingsModel() override;

    Section section() const { return m_section; }
    const Phase& phase() const { return m_phase; }
    // The road of this section's cleans: plan, review, run and outcome.
    CleanFlow& cleanFlow() const { return *m_flow; }
    bool isCleaning() const { return m_flow->isRunning(); }
    bool isStoppingClean() const { return m_flow->isStopping(); }
    // What the clean now running takes, as the person confirmed it: not the selection, which
    // may hold more than the review let through.
    std::int64_t cleaningBytes() const { return m_flow->runningBytes(); }
    const std::optional<std::string>& actionError() const { return m_actionError; }
    const std::set<std::string>& selection() const { return m_selection; }
    const std::optional<CleanupResult>& lastResult() const { return m_lastResult; }

    bool isAvailable() const;
    bool canStopClean() const { return m_flow->canStop(); }
    std::vector<ScanItem> selectedItems() const;
    std::int64_t selectedBytes() const;
    std::int64_t totalReclaimableBytes() const;
    int selectedCount() const;
    int removableCount() const;

    QCoro::Task<> scan();
    void stopScan();
    // Where this model's scans report live, called on their worker threads; handed to the
    // engine with each scan, so only this model's own scans reach it.
    void setScanEvents(std::function<void(const ScanEvent&)> sink)
    {
        m_scanEvents = std::move(sink);
    }

    void selectAll(const std::optional<std::vector<ScanItem>>& visibleItems = std::nullopt);
    void retainVisibleSelection(const std::vector<ScanItem>& visible);
    void selectNone();
    void setSelection(bool selected, const ScanCategory& category);
    bool isFullySelected(const ScanCategory& category) const;
    void toggle(const ScanItem& item);
    void toggle(const ScanItem& item, bool extendingRange,
                const std::vector<ScanItem>& orderedVisible);
    bool isSelected(const ScanItem& item) const;

    // A clean of the items (the selection when absent) through the flow, without its review:
    // started on the next turn of the loop unless one runs, or awaited at once.
    void startClean(std::optional<std::vector<ScanItem>> items = std::nullopt);
    QCoro::Task<> cleanSelected(std::optional<std::vector<ScanItem>> items = std::nullopt);
    void stopClean() { m_flow->stop(); }

signals:
    void changed();
    // A clean of this model's flow has ended and its outcome is applied.
    void cleanFinished();
    void scanFinished();

private:
    std::vector<ScanItem> removableItems() const;
    void seedSelection(const std::vector<ScanCategory>& categories);
    // A clean, resolve or Empty Trash anywhere else in the application (`origin` names where
    // it came from): what it took leaves these results, and a cleanup result measures its
    // Trash again.
    void followClean(const CleanedItems& what, const QObject* origin);
    // What took items out of these results: they leave the list and the selection, and a
    // cleanup result measures its Trash again. True when the list changed; nobody is told.
    bool takeOut(const CleanedItems& what);
    // The outcome of this model's own clean, applied once.
    void applyClean(const CleanFlow::Outcome& outcome);
    static QCoro::Task<> remeasureTrash(QPointer<SectionFindingsModel> model);
    void setPhase(Phase phase);

    Section m_section;
    AppEnvironment& m_env;
    Phase m_phase;
    CleanFlow* m_flow;
    std::optional<std::string> m_actionError;
    std::set<std::string> m_selection;
    std::optional<CleanupResult> m_lastResult;
    std::optional<std::string> m_selectionAnchor;

    std::uint64_t m_generation = 0;
    std::shared_ptr<std::stop_source> m_scanStop;
    std::function<void(const ScanEvent&)> m_scanEvents;
    // Tells a Trash measure from a later one or from a new scan: only the latest counts.
    std::uint64_t m_trashMeasure = 0;
    // What the Trash held when these results were scanned: what a clean moves there since
    // is the clean's outcome, not something found to remove.
    std::optional<std::unordered_set<std::string>> m_trashAtScan;
};

// The application items a scan of the applications section listed, category after category,
// for the running-apps model to watch; nothing for another section or another phase.
std::vector<ScanItem> listedApps(const SectionFindingsModel::Phase& phase, Section section);

// Helpers of range selection and of the note about selected items a filter hides.
namespace ScanSelection {
std::vector<std::string> rangeIDs(const std::optional<std::string>& anchor,
                                  const std::string& clicked,
                                  const std::vector<ScanItem>& orderedVisible);
int hiddenCount(const std::vector<ScanItem>& selected, const std::vector<ScanItem>& visible);
std::optional<std::string> hiddenNote(int count);
} // namespace ScanSelection

} // namespace varnelle
