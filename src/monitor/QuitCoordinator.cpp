#include "monitor/QuitCoordinator.h"

namespace varnelle::QuitCoordinator {

QCoro::Task<Outcome> requestAndVerify(Request request, RunningTest isRunning, TimerSource& timers,
                                      std::stop_token stop)
{
    auto asked = request();
    const std::optional<std::string> failure = co_await asked;
    if (failure)
        co_return Outcome::failed(*failure);
    if (!isRunning)
        co_return Outcome::cannotVerify(std::string(notCheckedText));

    const auto deadline = timers.now() + verifyWindow;
    while (timers.now() < deadline) {
        if (!isRunning())
            co_return Outcome::confirmedClosed();
        SleepFor pause(timers, pollInterval, stop);
        const bool slept = co_await pause;
        if (!slept)
            co_return Outcome::cannotVerify(std::string(stoppedWaitingText));
    }
    co_return isRunning() ? Outcome::stillRunning() : Outcome::confirmedClosed();
}

Report report(Outcome outcome, const Lines& lines)
{
    std::string message;
    switch (outcome.kind) {
    case Outcome::Kind::cannotVerify:
        message = lines.cannotVerify;
        break;
    case Outcome::Kind::failed:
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

QCoro::Task<Report> askVerifyReport(Request request, RunningTest isRunning, Lines lines,
                                    TimerSource& timers, std::stop_token stop)
{
    auto verifying =
        requestAndVerify(std::move(request), std::move(isRunning), timers, std::move(stop));
    co_return report(co_await verifying, lines);
}

std::string cannotVerifyMessage(std::string_view name)
{
    return "Varnelle asked " + std::string(name) +
           " to close but can't confirm that it did. Check whether it is still open.";
}

std::string forceRefusedMessage(std::string_view name, std::string_view device)
{
    return std::string(name) + " is still running — your " + std::string(device) +
           " wouldn't let Varnelle force it closed.";
}

std::string recoveryDialogMessage(std::string_view name, bool offersForce, std::string_view device)
{
    if (offersForce)
        return "Varnelle asked " + std::string(name) +
               " to quit, but it hasn't closed — it may be waiting on you to save something. "
               "Force Quit closes it immediately; anything unsaved will be lost.";
    return std::string(name) + " is still running. Your " + std::string(device) +
           " wouldn't let Varnelle force it closed — this can happen with a system-protected "
           "process.";
}

std::string batchForceRefusedMessage(const std::vector<std::string>& names, std::string_view device)
{
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty())
            joined += ", ";
        joined += name;
    }
    return joined + " still wouldn't close — your " + std::string(device) + " refused to force " +
           (names.size() == 1 ? "it" : "them") + " closed.";
}

} // namespace varnelle::QuitCoordinator
