/*
 * Carries a quit from its first mark to its last as coroutines. A single ending goes through
 * requestAndVerify, then leaves its offer and runs the settle step; a batch sends its requests one
 * by one and shares one verifyAll. The object may be destroyed during a wait, so the coroutines
 * hold a QPointer to it and test that before touching members again.
 */
#include "monitor/ProcessEnding.h"

namespace varnelle {

template <typename Mark>
ProcessEnding<Mark>::ProcessEnding(TimerSource& timers, QObject* parent)
    : ProcessEndingSignals(parent), m_timers(timers)
{
}

template <typename Mark> ProcessEnding<Mark>::~ProcessEnding()
{
    // Ends the waits that were given a token from this source. Tokens share ownership of the stop
    // state, so a coroutine can still read its token once this object is gone.
    m_lifetime.request_stop();
}

template <typename Mark> void ProcessEnding<Mark>::clearRecovery()
{
    if (!m_recovery)
        return;
    m_recovery.reset();
    emit recoveryChanged();
}

template <typename Mark> void ProcessEnding<Mark>::mark(const std::vector<Mark>& marks, bool on)
{
    if (marks.empty())
        return;
    for (const auto& mark : marks) {
        if (on)
            m_marks.insert(mark);
        else
            m_marks.erase(mark);
    }
    // One signal covers the whole list. The set holds a mark once however often it is added, so a
    // single removal takes it off.
    emit marksChanged();
}

template <typename Mark>
QCoro::Task<> ProcessEnding<Mark>::whileAlive(QPointer<ProcessEnding> self,
                                              QuitRecovery::Action action)
{
    if (!self || !action)
        co_return;
    // The action is a by-value parameter kept in the coroutine frame, so it outlives the task it
    // started even if the recovery it was copied from is cleared meanwhile.
    auto running = action();
    co_await running;
}

template <typename Mark>
QCoro::Task<> ProcessEnding<Mark>::end(Target target, QuitCoordinator::Lines lines,
                                       std::optional<Offer> offer, Settle settle)
{
    QPointer<ProcessEnding> self(this);
    mark(target.marks, true);
    auto verifying = QuitCoordinator::requestAndVerify(
        std::move(target.request), std::move(target.isRunning), m_timers, m_lifetime.get_token());
    auto outcome = co_await verifying;
    if (!self)
        co_return;
    auto report = QuitCoordinator::report(std::move(outcome), lines);
    // The offer is stored before settle runs, so settle already finds it, and it replaces an
    // earlier one.
    if (report.stillRunning() && offer) {
        m_recovery.emplace(
            offer->name, offer->offersForce,
            [self, retry = offer->retry] { return whileAlive(self, retry); },
            [self, force = offer->force] { return whileAlive(self, force); });
        emit recoveryChanged();
    }
    if (settle) {
        auto settling = settle(std::move(report));
        co_await settling;
        // Settling may itself wait, so the flow is tested again before its marks are touched.
        if (!self)
            co_return;
    }
    mark(target.marks, false);
}

template <typename Mark>
QCoro::Task<std::vector<std::optional<QuitCoordinator::Outcome>>>
ProcessEnding<Mark>::endAll(std::vector<Resolve> targets)
{
    QPointer<ProcessEnding> self(this);
    std::vector<std::optional<Outcome>> outcomes(targets.size());

    // Asked one after another, without waiting for any to go: the engine's requests never
    // overlap, and the order they are sent in is the batch's.
    std::vector<std::size_t> asked;
    // These lists run in step with `asked`. If the second of three targets fails, `asked` is {0,
    // 2}, and test 1 belongs to target 2.
    std::vector<QuitCoordinator::RunningTest> tests;
    std::vector<std::vector<Mark>> askedMarks;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        auto target = targets[i]();
        if (!target)
            continue;
        mark(target->marks, true);
        auto asking = target->request();
        const std::optional<std::string> failure = co_await asking;
        if (!self)
            co_return outcomes;
        // A refused request is already an outcome: its marks come off now and it takes no part in
        // the verifying.
        if (failure) {
            outcomes[i] = Outcome::failed(*failure);
            mark(target->marks, false);
            continue;
        }
        asked.push_back(i);
        tests.push_back(std::move(target->isRunning));
        askedMarks.push_back(std::move(target->marks));
    }
    if (asked.empty())
        co_return outcomes;

    // The callback refers to this coroutine's locals, which live on while it awaits the result.
    // Outcomes are recorded even when the flow has gone; the marks went with it.
    auto verifying = QuitCoordinator::verifyAll(
        std::move(tests), m_timers, m_lifetime.get_token(),
        [&outcomes, &asked, &askedMarks, self](std::size_t k, const Outcome& outcome) {
            outcomes[asked[k]] = outcome;
            if (self)
                self->mark(askedMarks[k], false);
        });
    co_await verifying;
    co_return outcomes;
}

// The member bodies are in this source file, so a further Mark type needs its own line here or its
// users fail to link.
template class ProcessEnding<std::int32_t>;
template class ProcessEnding<std::string>;

} // namespace varnelle
