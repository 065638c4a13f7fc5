#pragma once

#include "core/health/QuickActionOutcome.h"
#include "core/scan/ScanItem.h"
#include "shell/WindowJobs.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

class AppEnvironment;

// A tune-up from start to end: find what it would move to the Trash, let the person review
// that list, move what they approved and record one activity line. Any page that offers a
// tune-up owns one of these and shows TuneUpSheet for it. Main thread only; the engine works
// on a worker. Needs an engine that offers the one-tap actions; without one nothing starts.
class TuneUpFlow : public QObject {
    Q_OBJECT
public:
    enum class Stage { idle, planning, reviewing, running };

    explicit TuneUpFlow(AppEnvironment& env, QObject* parent = nullptr);
    // Stops the work under way, as stop() does.
    ~TuneUpFlow() override;

    bool isAvailable() const;
    Stage stage() const { return m_stage; }
    bool isBusy() const { return m_stage == Stage::planning || m_stage == Stage::running; }
    // The plan or run under way was asked to stop and has not ended yet.
    bool isStopping() const { return isBusy() && m_stopRequested; }
    // The items offered for review while the stage is `reviewing`.
    const std::vector<ScanItem>& plan() const { return m_plan; }
    // The sentence the last plan or run ended with (finished or failed), until the next start;
    // none after a stop.
    const std::optional<QString>& lastMessage() const { return m_lastMessage; }

    // Plans a tune-up. A plan with items moves to `reviewing`; an empty one reports that
    // there is nothing to reclaim; a failure reports its sentence.
    QCoro::Task<> start();
    // The person approved these items in the review; runs the tune-up over them.
    QCoro::Task<> confirm(std::vector<ScanItem> approved);
    // The review was closed without approving anything.
    void dismiss();
    // Stops the plan or the run under way; the flow goes back to idle without a message.
    void stop();
    // The tune-up as the window's job tells it.
    JobReading jobReading() const;

signals:
    void changed();
    // The review sheet should show the plan now.
    void reviewRequested();
    // The flow ended with a sentence for the person; `ran` when it moved something (or tried)
    // so the page refreshes its figures.
    void finished(const QString& message, bool ran);
    void failed(const QString& message);

private:
    void setStage(Stage stage);

    AppEnvironment& m_env;
    Stage m_stage = Stage::idle;
    std::vector<ScanItem> m_plan;
    // The stop source of the plan or run under way.
    std::shared_ptr<std::stop_source> m_stop;
    bool m_stopRequested = false;
    std::optional<QString> m_lastMessage;
    bool m_lastFailed = false;
};

} // namespace varnelle
