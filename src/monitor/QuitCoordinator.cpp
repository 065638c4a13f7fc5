/*
 * Makes a quit request, polls until the target is gone or the window has passed, and picks the
 * line that tells the result. requestAndVerify passes its single test to verifyAll, which does the
 * polling for one target or many. report then pairs the outcome with its message. Nothing is kept
 * between calls.
 */
#include "monitor/QuitCoordinator.h"

#include "core/process/QuitWording.h"

namespace varnelle::QuitCoordinator {

QCoro::Task<Outcome> requestAndVerify(Request request, RunningTest isRunning, TimerSource& timers,
                                      std::stop_token stop)
{
    auto asked = request();
    const std::optional<std::string> failure = co_await asked;
    if (failure)
        co_return Outcome::failed(*failure);
    if (!isRunning)
        co_return Outcome::cannotVerify(std::string(QuitWording::notCheckedText));
    std::vector<RunningTest> tests;
    tests.push_back(std::move(isRunning));
    auto verifying = verifyAll(std::move(tests), timers, std::move(stop));
    const auto outcomes = co_await verifying;
    // One test in gives one outcome out, so the list is not empty here.
    co_return outcomes.front();
}

QCoro::Task<std::vector<Outcome>> verifyAll(std::vector<RunningTest> tests, TimerSource& timers,
                                            std::stop_token stop, Settled settled)
{
    std::vector<std::optional<Outcome>> outcomes(tests.size());
    std::size_t open = tests.size();
    // Must run once per target: it counts `open` down, and the loop below ends on that count.
    const auto settle = [&](std::size_t i, Outcome outcome) {
        outcomes[i] = std::move(outcome);
        --open;
        if (settled)
            settled(i, *outcomes[i]);
    };
    // Settled first, so the loops below can call the tests of unsettled targets without checking
    // for an empty one.
    for (std::size_t i = 0; i < tests.size(); ++i)
        if (!tests[i])
            settle(i, Outcome::cannotVerify(std::string(QuitWording::notCheckedText)));

    // One window for all of them: a batch whose targets linger waits it out once.
    const auto deadline = timers.now() + verifyWindow;
    bool stopped = false;
    // With a 6 s window and pauses of at least 400 ms there are at most 15 rounds, the first at
    // once, so a target already gone costs no wait.
    while (open > 0 && timers.now() < deadline) {
        for (std::size_t i = 0; i < tests.size(); ++i)
            if (!outcomes[i] && !tests[i]())
                settle(i, Outcome::confirmedClosed());
        if (open == 0)
            break;
        SleepFor pause(timers, pollInterval, stop);
        const bool slept = co_await pause;
        if (!slept) {
            stopped = true;
            break;
        }
    }
    // A last test after the window catches a target that went during the final pause. After a stop
    // the tests are not called again, since what they refer to may be gone.
    for (std::size_t i = 0; i < tests.size(); ++i) {
        if (outcomes[i])
            continue;
        if (stopped)
            settle(i, Outcome::cannotVerify(std::string(QuitWording::stoppedWaitingText)));
        else
            settle(i, tests[i]() ? Outcome::stillRunning() : Outcome::confirmedClosed());
    }

    std::vector<Outcome> result;
    result.reserve(outcomes.size());
    // The loop above filled every slot that was still empty, so each can be dereferenced.
    for (auto& outcome : outcomes)
        result.push_back(std::move(*outcome));
    co_return result;
}

Report report(Outcome outcome, const Lines& lines)
{
    std::string message;
    switch (outcome.kind) {
    case Outcome::Kind::cannotVerify:
        message = lines.cannotVerify;
        break;
    case Outcome::Kind::failed:
        // Only this message includes the outcome's own text; for cannotVerify that text stays in
        // the outcome and the caller's line is shown.
        message = lines.failedPrefix + outcome.text;
        break;
    case Outcome::Kind::confirmedClosed:
        message = lines.closed;
        break;
    case Outcome::Kind::stillRunning:
        message = lines.stillRunning;
        break;
    }
    return {std::move(outcome), std::move(message)};
}

} // namespace varnelle::QuitCoordinator
