#pragma once

#include "core/base/Section.h"
#include "core/scan/CleanupResult.h"
#include "core/scan/ScanItem.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

class AppEnvironment;

// One page's clean from the person's pick to its end, in four phases: `plan` (nothing under
// way: the person picks), `review` (the plan handed to the review, which the page's view shows
// while the flow is in this phase; closed without a confirmation it goes back to `plan`),
// `run` (the items the person confirmed are being moved to the Trash; Stop ends this run
// alone) and `outcome` (the run ended; its one outcome is held until the next run begins).
// The page's findings model owns the flow and applies its outcome, once, when `finished` says
// so; every other result in the application hears of what the run removed through the shared
// clean notices, which name the flow it came from.
//
// A clean once begun runs to its end even when its page goes meanwhile: from then on its tail
// (telling every result, recording the activity) belongs to the environment, and it is asked
// to stop when the environment goes. A clean started with start() and not yet begun when the
// flow goes cleans nothing. Main thread only; the engine works on a worker.
class CleanFlow : public QObject {
    Q_OBJECT
public:
    enum class Phase { plan, review, run, outcome };

    // How one run ended.
    struct Outcome {
        // The items the person confirmed.
        std::vector<ScanItem> asked;
        // The engine's answer; none when it failed or was stopped before it could answer.
        std::optional<CleanupResult> result;
        // Stopped before the engine answered.
        bool stopped = false;
        // The engine's sentence when it failed.
        std::string error;

        bool operator==(const Outcome&) const = default;
    };

    CleanFlow(Section section, AppEnvironment& env, QObject* parent = nullptr);
    ~CleanFlow() override;

    Phase phase() const { return m_phase; }
    // The engine's clean is under way: from the turn of the loop after start() (or from run())
    // until the outcome.
    bool isRunning() const { return m_underWay; }
    // A Stop was accepted and the run has not ended yet.
    bool isStopping() const { return isRunning() && m_stopRequested; }
    // Stop is offered: a run that was not asked to stop yet, and no system confirmation on
    // screen (its answer is what the run waits for).
    bool canStop() const;
    // What the review shows, while the phase is `review`.
    const std::vector<ScanItem>& plan() const { return m_plan; }
    // What the clean under way takes, as the person confirmed it (0 when none is).
    std::int64_t runningBytes() const { return m_runningBytes; }
    // The outcome of the last run, until the next one begins.
    const std::optional<Outcome>& outcome() const { return m_outcome; }

    // Hands the plan to the review; ignored in the run phase.
    void review(std::vector<ScanItem> plan);
    // The review closed without a confirmation.
    void closeReview();
    // The person confirmed these items in the review: they are cleaned.
    void confirm(std::vector<ScanItem> items);
    // Moves to the run phase and begins a clean of the items on the next turn of the event
    // loop, unless the flow is in its run phase already (a confirmed review, or a page's own
    // question). Nothing to clean changes nothing.
    void start(std::vector<ScanItem> items);
    // The clean itself, awaited by its caller, for callers that ask their own question first
    // (the flow may already be in its run phase). Empty items, or a clean already under way,
    // do nothing.
    QCoro::Task<> run(std::vector<ScanItem> items);
    // Asks the run under way to stop: what it moved stays moved, nothing else is removed.
    void stop();

signals:
    void changed();
    // A run began: the page's earlier clean sentence no longer stands.
    void runStarted();
    // The run ended with `outcome` (outcome() holds it too). Emitted once per run, with the
    // phase already `outcome`, after its activity record was written.
    void finished(const varnelle::CleanFlow::Outcome& outcome);

private:
    void setPhase(Phase phase);
    void beginRun(const std::vector<ScanItem>& items);
    // The engine's clean of a run begun, and what follows it.
    QCoro::Task<> clean(std::vector<ScanItem> items);
    // What follows the engine's answer; `self` is empty once the flow has gone.
    static QCoro::Task<> finish(QPointer<CleanFlow> self, AppEnvironment& env, Section section,
                                Outcome outcome);

    Section m_section;
    AppEnvironment& m_env;
    Phase m_phase = Phase::plan;
    std::vector<ScanItem> m_plan;
    std::int64_t m_runningBytes = 0;
    bool m_stopRequested = false;
    std::shared_ptr<std::stop_source> m_stop;
    bool m_underWay = false;
    std::optional<Outcome> m_outcome;
};

} // namespace varnelle
