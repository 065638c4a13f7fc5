#pragma once

#include "core/base/Section.h"
#include "core/scan/ScanLiveness.h"
#include "shell/ScanPathModel.h"
#include "ui/scan/OrbModel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace varnelle {

class ActivityStore;
class MaintenanceEngine;
class SystemConfirmation;
struct CleanupResult;

// The work of one whole-device run, registered by the page that drives it so a stop can end
// it and wait for it: the page checks the stop token and calls finish() when its work ends.
class ScanRunTask : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::stop_token stopToken() const { return m_stop.get_token(); }
    void cancel() { m_stop.request_stop(); }
    bool isFinished() const { return m_finished; }
    void finish();

signals:
    void finished();

private:
    std::stop_source m_stop;
    bool m_finished = false;
};

// The one state of the whole-device run and of the orb: phase and progress, the section and
// path being scanned, counts, the caption under the orb, how long the run has been quiet, the
// intents the pages publish and the two requests an orb press turns into. Main thread only,
// except the progress sinks it makes for the run's scans.
class ScanRunModel : public QObject {
    Q_OBJECT
public:
    // Minimum spacing of the engine's path reports that reach the main thread.
    static constexpr std::int64_t progressIntervalNanos = 100'000'000;

    // `clock`: monotonic seconds; the system's when empty. `confirmation` outlives the model.
    ScanRunModel(std::shared_ptr<MaintenanceEngine> engine,
                 std::shared_ptr<ActivityStore> activityStore, SystemConfirmation& confirmation,
                 std::function<double()> clock = {}, QObject* parent = nullptr);
    ~ScanRunModel() override;

    const RunPhase& phase() const { return m_phase; }
    bool isBusy() const { return m_phase.isBusy(); }
    bool isStopping() const { return m_isStopping; }
    const std::optional<std::string>& cleanupSummary() const { return m_cleanupSummary; }
    int readyTaskCount() const { return m_readyTaskCount; }
    std::int64_t lastReclaimedBytes() const { return m_lastReclaimedBytes; }
    std::optional<Section> activeSection() const { return m_activeSection; }
    ScanPathModel& livePath() { return m_livePath; }
    int completedSectionCount() const { return m_completed; }
    int totalSectionCount() const { return m_total; }
    int activationTicket() const { return m_activationTicket; }
    bool pendingFullScanRequest() const { return m_pendingFullScan; }
    const std::optional<QString>& readyDetail() const { return m_readyDetail; }
    OrbIntentStore& intents() { return m_intents; }

    void publish(const OrbIntent& intent);
    void withdraw(Section section);
    const OrbIntent* intent(Section section) const;

    OrbDisplay display(std::optional<Section> selected) const;
    // The operation the orb of `selected` stands for now, chosen as `display` chooses.
    OrbWork work(std::optional<Section> selected) const;
    static OrbDisplay fullScanDisplay();
    QString caption() const;

    void activate();
    void requestFullScan();
    bool consumeFullScanRequest();

    void beginScan(int sectionCount);
    void scanEntered(Section section);
    void scanCompleted(int sectionIndex);
    void finishScan(int readyTaskCount, std::optional<QString> detail = std::nullopt);
    void beginRun();
    void updateRun(double progress);
    void recordCleanupOutcome(const CleanupResult& result);
    // `findingsLeft`: findings the run leaves for the person to review, so the caption never
    // says nothing needed removing beside a page that lists them.
    void finishRun(std::int64_t reclaimedBytes, std::int64_t findingsLeft = 0);
    void reset();
    void registerTask(ScanRunTask* task);
    ScanRunTask* task() const { return m_task; }

    // Stops a busy run: refused while a stop is pending or a system confirmation shows.
    void stop();

    std::optional<double> elapsedSeconds() const;
    std::optional<double> quietSeconds() const;
    void noteActivity();

    // A path report, as the engine's progress sink makes it; main thread.
    void report(Section section, const QString& path);
    // A sink for the scans of this run to report their places to, from their own threads:
    // reports closer together than the interval are dropped, and the rest reach report() on
    // the main thread while this model lives.
    std::function<void(Section, const std::string&)> progressSink();

signals:
    // Any published member changed (the path has its own signal).
    void changed();
    void phaseChanged();
    void activationTicketChanged();
    void fullScanRequested();
    // The stop's follow-up has finished and recorded the stop.
    void stopRecorded();

private:
    struct ProgressGate {
        std::mutex lock;
        std::int64_t lastPublish = 0;
    };

    void setPhase(RunPhase phase);
    double now() const { return m_clock(); }
    bool confirmationActive() const;
    QCoro::Task<> finishStop(bool stoppedScan, int completed, int total);

    std::shared_ptr<MaintenanceEngine> m_engine;
    std::shared_ptr<ActivityStore> m_activityStore;
    SystemConfirmation& m_confirmation;
    std::function<double()> m_clock;

    RunPhase m_phase = RunPhase::idle();
    bool m_isStopping = false;
    std::optional<std::string> m_cleanupSummary;
    int m_readyTaskCount = 0;
    std::int64_t m_lastReclaimedBytes = 0;
    std::int64_t m_findingsLeft = 0;
    std::optional<Section> m_activeSection;
    ScanPathModel m_livePath;
    int m_completed = 0;
    int m_total = 0;
    int m_activationTicket = 0;
    OrbIntentStore m_intents;
    bool m_pendingFullScan = false;
    ScanLiveness m_liveness;
    QPointer<ScanRunTask> m_task;
    std::optional<QString> m_readyDetail;
};

} // namespace varnelle
