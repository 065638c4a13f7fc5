#pragma once

#include "monitor/ProcessEndingSignals.h"
#include "monitor/QuitCoordinator.h"
#include "monitor/QuitRecovery.h"
#include "monitor/TimerSource.h"

#include <QCoroTask>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

// The one flow by which a screen ends processes. It marks what is being ended, asks, verifies
// that it went, hands the outcome back while the marks are still on, and keeps the offer that a
// target still running leaves for the still-open dialog. A batch asks every target in turn and
// then verifies them all within one window, so targets that linger cost that window once.
// `Mark` is what a screen shows as being ended: a process id, or a listed item's id. Main thread
// only; a wait under way ends early once the flow is gone, and nothing it was handed is called
// after that.
template <typename Mark> class ProcessEnding final : public ProcessEndingSignals {
public:
    using Outcome = QuitCoordinator::Outcome;
    using Report = QuitCoordinator::Report;

    struct Target {
        // Shown as being ended from the request until the outcome is known.
        std::vector<Mark> marks;
        QuitCoordinator::Request request;
        // Empty when whether the target went cannot be checked.
        QuitCoordinator::RunningTest isRunning;
    };

    // What the still-open dialog offers when a target stays.
    struct Offer {
        std::string name;
        bool offersForce = false;
        QuitRecovery::Action retry;
        QuitRecovery::Action force;
    };

    // Told how one ending went, with its line, while its marks are still on: shows the line,
    // records a close, samples again.
    using Settle = std::function<QCoro::Task<>(Report)>;
    // Finds a batch's target right before it is asked: the row picked may have closed or
    // changed since. None when there is nothing to ask.
    using Resolve = std::function<std::optional<Target>()>;

    explicit ProcessEnding(TimerSource& timers, QObject* parent = nullptr);
    ~ProcessEnding() override;

    const std::set<Mark>& marks() const { return m_marks; }
    const std::optional<QuitRecovery>& recovery() const { return m_recovery; }
    void clearRecovery();

    // Ends one target and phrases the outcome with `lines`. A target still running once the
    // window has passed leaves `offer` as the pending recovery, whose actions do nothing once
    // the flow is gone.
    QCoro::Task<> end(Target target, QuitCoordinator::Lines lines, std::optional<Offer> offer,
                      Settle settle);

    // Ends a batch: each target is resolved and asked in turn, then every one that was asked is
    // verified within one window, its marks coming off as soon as its outcome is known.
    // Outcomes in the batch's order; none for a target that resolved to nothing, or that the
    // flow did not reach because it went first.
    QCoro::Task<std::vector<std::optional<Outcome>>> endAll(std::vector<Resolve> targets);

private:
    void mark(const std::vector<Mark>& marks, bool on);
    static QCoro::Task<> whileAlive(QPointer<ProcessEnding> self, QuitRecovery::Action action);

    TimerSource& m_timers;
    std::stop_source m_lifetime;
    std::set<Mark> m_marks;
    std::optional<QuitRecovery> m_recovery;
};

extern template class ProcessEnding<std::int32_t>;
extern template class ProcessEnding<std::string>;

} // namespace varnelle
