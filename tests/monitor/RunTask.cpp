/*
 * Turns a QCoro task into a blocking call: a driver coroutine awaits the task, clears a flag and
 * quits a local event loop, which the caller enters only while the flag is still set.
 */
#include "RunTask.h"

#include <QEventLoop>

namespace varnelle::test {

namespace {

QCoro::Task<> drive(QEventLoop* loop, bool* running, QCoro::Task<> task)
{
    co_await task;
    *running = false;
    loop->quit();
}

QCoro::Task<> driveOutcome(QEventLoop* loop, bool* running, QuitCoordinator::Outcome* result,
                           QCoro::Task<QuitCoordinator::Outcome> task)
{
    *result = co_await task;
    *running = false;
    loop->quit();
}

} // namespace

void runToEnd(QCoro::Task<> task)
{
    QEventLoop loop;
    bool running = true;
    auto driver = drive(&loop, &running, std::move(task));
    // A task that never suspended has already called quit, which has no effect on a loop that is
    // not running yet, so exec would then block forever.
    if (running)
        loop.exec();
}

QuitCoordinator::Outcome runToEnd(QCoro::Task<QuitCoordinator::Outcome> task)
{
    QEventLoop loop;
    bool running = true;
    QuitCoordinator::Outcome result;
    auto driver = driveOutcome(&loop, &running, &result, std::move(task));
    if (running)
        loop.exec();
    return result;
}

} // namespace varnelle::test
