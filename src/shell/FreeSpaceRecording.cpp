/*
 * Takes a free-space reading when a run reaches ready or done, or on a direct call. Both routes
 * start the same coroutine, which reads on the worker pool while suspended. Once resumed, it
 * updates the problem text, offers the figures to the store and signals the outcome.
 */
#include "shell/FreeSpaceRecording.h"

#include "core/base/WorkerPool.h"
#include "core/insights/FreeSpaceHistoryStore.h"
#include "shell/OwnedFuture.h"
#include "shell/ScanRunModel.h"

#include <QDebug>
#include <QPointer>
#include <QtConcurrent>

#include <chrono>

namespace varnelle {

FreeSpaceRecording::FreeSpaceRecording(FreeSpaceHistoryStore& store, ScanRunModel& run,
                                       std::filesystem::path home, QObject* parent)
    : QObject(parent), m_store(store), m_home(std::move(home))
{
    connect(&run, &ScanRunModel::phaseChanged, this, [this, &run] {
        const auto kind = run.phase().kind();
        if (kind == RunPhase::Kind::ready || kind == RunPhase::Kind::done)
            recordNow();
    });
}

void FreeSpaceRecording::recordNow()
{
    readAndRecord(this, m_home);
}

// Static, with its arguments by value, so the suspended coroutine doesn't depend on a live `this`.
QCoro::Task<> FreeSpaceRecording::readAndRecord(QPointer<FreeSpaceRecording> self,
                                                std::filesystem::path home)
{
    auto reading = QtConcurrent::run(
        &workerPool(), [home = std::move(home)] { return FreeSpaceHistoryStore::read(home); });
    const auto read = co_await OwnedFuture(self.data(), reading);
    // Two layers: an empty `read` ends here before `self` is used, while an empty `*read` is a
    // failed reading, reported below.
    if (!read)
        co_return;
    const auto& volume = *read;
    if (volume) {
        self->m_problem.reset();
    } else {
        // Nothing to record, but not nothing to say: the log tells which folder failed.
        self->m_problem = "The free space of " + self->m_home.string() +
                          " could not be read, so none was recorded.";
        qWarning().noquote() << QString::fromStdString(*self->m_problem);
    }
    // Without a volume, `&&` skips the store and `kept` is false.
    const bool kept = volume && self->m_store.record(volume->freeBytes, volume->totalBytes,
                                                     std::chrono::system_clock::now());
    emit self->attempted(kept);
}

} // namespace varnelle
