#pragma once

#include "core/scan/ScanCategory.h"
#include "core/scan/ScanEvent.h"
#include "features/halvorn/HalvornTiles.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>

#include <exception>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace varnelle {

class MaintenanceEngine;
class ScanRunModel;

// The stream of one guided scan, apart from the page's score, history and summary: a worker
// reads the engine's stream of the planned sections and hands each event to the main thread
// in order, where the run keeps what the scan found (each section's results, the failures, the
// categories' live totals) and moves the page's tiles and the window's shared run along with
// it. The overview's model owns one and reads each scan through it; when the run goes, its
// reader is asked to stop and ends on its own.
class HalvornScanRun : public QObject {
    Q_OBJECT
public:
    using Results = std::map<Section, std::vector<ScanCategory>>;
    // How a read ended: the stream's error, or none when it finished or was cancelled. (A
    // task cannot carry an exception_ptr of its own: it keeps its own failure in one.) When the
    // run went first, the read ends inside the run's destruction, which may be inside its
    // owner's before the owner's guards are cleared: the owner then touches nothing.
    struct Ending {
        std::exception_ptr error;
        bool runWent = false;
    };

    // `run` and `tiles` outlive this run (the window's shared run, the model's tiles).
    HalvornScanRun(ScanRunModel& run, std::vector<ScanResultTile>& tiles,
                   QObject* parent = nullptr);
    ~HalvornScanRun() override;

    // Forgets the last scan's findings, for a new one.
    void begin();
    // Reads the stream of `plan` to its end; every event it sent has been handled when this
    // finishes. `stop` (the run's task) ends it early, as the run going does. Gives the stream's
    // error, or none when it ended (finished or cancelled).
    QCoro::Task<Ending> read(std::shared_ptr<MaintenanceEngine> engine, std::vector<Section> plan,
                             std::stop_token stop);
    // Whether the last read was asked to stop (by its token, or by the run going).
    bool stopRequested() const { return m_stop && m_stop->stop_requested(); }

    Results& results() { return m_results; }
    const Results& results() const { return m_results; }
    const std::vector<std::pair<Section, std::string>>& failures() const { return m_failures; }
    int completedCount() const { return m_completedCount; }
    // A section of the scan was cancelled, or the results the page shows are from a scan that
    // did not finish.
    bool endedIncomplete() const { return m_endedIncomplete; }
    void setEndedIncomplete(bool incomplete) { m_endedIncomplete = incomplete; }
    // Forgets the live totals and the incomplete mark (the page starts over); the results stay.
    void forgetProgress();

    // One event of the stream, on the main thread.
    void handle(const ScanEvent& event);

signals:
    // An event moved the tiles or what the scan found.
    void changed();

private:
    // Counts a finished section into the run, holding back the last one (see the .cpp).
    void countCompletedSection();

    ScanRunModel& m_run;
    std::vector<ScanResultTile>& m_tiles;
    Results m_results;
    std::vector<std::pair<Section, std::string>> m_failures;
    std::map<std::string, LiveCategory> m_live;
    int m_completedCount = 0;
    bool m_endedIncomplete = false;
    std::shared_ptr<std::stop_source> m_stop;
};

} // namespace varnelle
