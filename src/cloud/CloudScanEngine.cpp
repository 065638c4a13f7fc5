/*
 * Runs a resumable listing of one provider. scan() picks a starting cursor from the checkpoint,
 * then loops: fetch() gets a page, the page goes to the receiver, the checkpoint moves past it and
 * is saved from time to time. fetch() waits out pauses, takes a permit from the shared gate, calls
 * the adapter and retries passing failures, leaving an expired cursor for scan() to answer with a
 * restart. Delivery comes before the checkpoint moves, so a scan that breaks off there repeats a
 * page rather than skipping it.
 */
#include "cloud/CloudScanEngine.h"

#include "cloud/CloudJson.h"
#include "core/base/Errors.h"

#include <algorithm>
#include <cmath>

namespace varnelle {

CloudScanEvent CloudScanEvent::started(bool resumed)
{
    CloudScanEvent e;
    e.kind = Kind::started;
    e.resumedFromCheckpoint = resumed;
    return e;
}
CloudScanEvent CloudScanEvent::pageDelivered(int64_t entries, int64_t totalDelivered)
{
    CloudScanEvent e;
    e.kind = Kind::pageDelivered;
    e.entries = entries;
    e.totalDelivered = totalDelivered;
    return e;
}
CloudScanEvent CloudScanEvent::checkpointSaved(int64_t totalDelivered)
{
    CloudScanEvent e;
    e.kind = Kind::checkpointSaved;
    e.totalDelivered = totalDelivered;
    return e;
}
CloudScanEvent CloudScanEvent::paused(CloudPauseReason reason)
{
    CloudScanEvent e;
    e.kind = Kind::paused;
    e.pauseReason = reason;
    return e;
}
CloudScanEvent CloudScanEvent::retrying(int attempt, double delay)
{
    CloudScanEvent e;
    e.kind = Kind::retrying;
    e.attempt = attempt;
    e.delay = delay;
    return e;
}
CloudScanEvent CloudScanEvent::rescanDeclared(CloudRescanReason reason)
{
    CloudScanEvent e;
    e.kind = Kind::rescanDeclared;
    e.rescanReason = reason;
    return e;
}
CloudScanEvent CloudScanEvent::checkpointWriteFailed(std::string errorType)
{
    CloudScanEvent e;
    e.kind = Kind::checkpointWriteFailed;
    e.errorType = std::move(errorType);
    return e;
}
CloudScanEvent CloudScanEvent::simple(Kind kind)
{
    CloudScanEvent e;
    e.kind = kind;
    return e;
}

CloudScanEngine::CloudScanEngine(std::shared_ptr<CloudProvider> provider,
                                 std::shared_ptr<CloudCheckpointStore> checkpoints,
                                 CloudConditionMonitor conditions,
                                 std::shared_ptr<CloudRequestGate> gate,
                                 std::shared_ptr<CloudClock> clock,
                                 std::shared_ptr<CloudJitterSource> jitter, CloudScanConfig config)
    : m_providerID(provider->id()), m_provider(std::move(provider)),
      m_checkpoints(std::move(checkpoints)), m_conditions(std::move(conditions)),
      m_gate(std::move(gate)), m_clock(std::move(clock)), m_jitter(std::move(jitter)),
      m_config(config)
{
}

namespace {

void checkStop(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

// The state of one scan; nothing of it outlives the call.
struct ScanRun {
    CloudScanCheckpoint checkpoint;
    std::optional<CloudCursor> cursor;
    std::vector<CloudRescanReason> rescans;
    CloudScanSummary summary;
    int64_t entriesSinceSave = 0;
    std::chrono::system_clock::time_point lastSave;
    bool incompleteSent = false;
    bool writeFailureReported = false;
};

} // namespace

CloudScanSummary CloudScanEngine::scan(CloudScanMode mode, const Deliver& deliver,
                                       const OnEvent& onEvent, std::stop_token stop)
{
    ScanRun run{CloudScanCheckpoint(m_providerID, m_clock->now()), {}, {}, {}, 0, {}, false, false};
    run.summary.provider = m_providerID;

    auto declare = [&](CloudRescanReason reason) {
        run.rescans.push_back(reason);
        run.summary.rescans = run.rescans;
        onEvent(CloudScanEvent::rescanDeclared(reason));
    };

    bool resumed = false;
    if (mode == CloudScanMode::fullRescan) {
        // With no saved checkpoint there is nothing to discard, so no rescan is declared.
        if (m_checkpoints->exists(m_providerID)) {
            m_checkpoints->remove(m_providerID);
            declare(CloudRescanReason::requested);
        }
    } else {
        std::optional<CloudScanCheckpoint> stored;
        // An unreadable checkpoint is removed and stored stays empty, so the scan starts from the
        // beginning. Other exceptions leave scan() from here, outside the try block below, so
        // nothing is saved over the file.
        try {
            stored = m_checkpoints->load(m_providerID);
        } catch (const CloudCheckpointError&) {
            m_checkpoints->remove(m_providerID);
            declare(CloudRescanReason::checkpointUnreadable);
        }
        // A page cursor means an earlier listing stopped partway, so its whole checkpoint is taken
        // over and the totals go on. A settled cursor alone means that listing finished, so only
        // the cursor is carried into the new checkpoint.
        if (stored && stored->pageCursor) {
            run.checkpoint = *stored;
            run.cursor = stored->pageCursor;
            resumed = true;
        } else if (stored && stored->settledCursor) {
            run.checkpoint.settledCursor = stored->settledCursor;
            run.cursor = stored->settledCursor;
            resumed = true;
        }
    }
    run.summary.resumedFromCheckpoint = resumed;
    // After a finished listing this makes the settled cursor the page cursor as well, so a save
    // before the first page is done already records where this scan began.
    run.checkpoint.pageCursor = run.cursor;
    onEvent(CloudScanEvent::started(resumed));
    // Starts the save interval with the scan; left at the clock's epoch, the first page would look
    // long overdue for a save.
    run.lastSave = m_clock->now();

    // A failed write does not end the scan. It is reported once until a write succeeds, and
    // lastSave stays unchanged, so a later page tries again without waiting out a new interval.
    auto saveStep = [&]() -> bool {
        run.checkpoint.updatedAt = m_clock->now();
        try {
            m_checkpoints->save(run.checkpoint);
        } catch (const std::exception& error) {
            if (!run.writeFailureReported)
                onEvent(CloudScanEvent::checkpointWriteFailed(cloudjson::errorTypeName(error)));
            run.writeFailureReported = true;
            return false;
        }
        run.lastSave = m_clock->now();
        onEvent(CloudScanEvent::checkpointSaved(run.checkpoint.entriesDelivered));
        run.writeFailureReported = false;
        return true;
    };

    try {
        checkStop(stop);
        for (;;) {
            CloudPage page;
            try {
                page = fetch(run.cursor, onEvent, stop);
            } catch (const CloudProviderError& error) {
                if (error.kind() != CloudProviderError::Kind::cursorExpired)
                    throw;
                // Only expiries count against the limit, not a requested rescan or an unreadable
                // checkpoint. With maxRescansPerRun at 2, the first two expiries restart the
                // listing and the third is thrown on.
                const auto expiries = std::count(run.rescans.begin(), run.rescans.end(),
                                                 CloudRescanReason::cursorExpired);
                if (expiries >= m_config.maxRescansPerRun)
                    throw;
                declare(CloudRescanReason::cursorExpired);
                run.checkpoint = CloudScanCheckpoint(m_providerID, m_clock->now());
                run.checkpoint.rescanCount = int(run.rescans.size());
                // Saved before listing again, so that a stop from here on does not leave the
                // expired cursor in the file for the next scan.
                if (saveStep())
                    run.entriesSinceSave = 0;
                checkStop(stop);
                run.cursor.reset();
                continue;
            }

            // Runs before pageCursor moves on: if the receiver throws, the checkpoint still points
            // at this page and the next scan can deliver it again.
            if (!page.entries.empty())
                deliver(page.entries);

            const auto n = int64_t(page.entries.size());
            run.summary.pages += 1;
            run.checkpoint.pagesFetched += 1;
            run.summary.entriesDelivered += n;
            run.checkpoint.entriesDelivered += n;
            run.entriesSinceSave += n;
            // The total comes from the checkpoint and so spans resumed scans, while the summary
            // counts this call. With 500 entries in the resumed checkpoint, a page of 100 gives
            // 600 here and 100 in the summary.
            onEvent(CloudScanEvent::pageDelivered(n, run.checkpoint.entriesDelivered));

            if (page.incompleteResults) {
                if (!run.incompleteSent)
                    onEvent(CloudScanEvent::simple(CloudScanEvent::Kind::resultsIncomplete));
                run.incompleteSent = true;
                run.summary.incompleteResults = true;
                run.checkpoint.incompleteResults = true;
            }

            if (page.next) {
                run.checkpoint.pageCursor = page.next;
                const double sinceSave =
                    std::chrono::duration<double>(m_clock->now() - run.lastSave).count();
                // Either limit is enough. With the threshold at 500 and pages of 200, the third
                // page brings the count to 600 and causes a save even if the interval has not
                // passed. A failed save keeps the count, so the next page tries again.
                if (run.entriesSinceSave >= m_config.checkpointItemThreshold ||
                    sinceSave >= m_config.checkpointInterval) {
                    if (saveStep())
                        run.entriesSinceSave = 0;
                }
                checkStop(stop);
                run.cursor = page.next;
                continue;
            }

            // With pageCursor cleared, the next scan takes the settled branch, or starts from the
            // beginning if the provider gave no settled cursor.
            run.checkpoint.pageCursor.reset();
            run.checkpoint.settledCursor = page.settled;
            run.summary.settledCursor = page.settled;
            saveStep();
            onEvent(CloudScanEvent::simple(CloudScanEvent::Kind::completed));
            return run.summary;
        }
    } catch (const CancellationError&) {
        // This handler must stay ahead of the catch-all, which would otherwise save a checkpoint
        // on a stop.
        throw;
    } catch (...) {
        // The file then holds the position after the last page handed over.
        saveStep();
        throw;
    }
}

CloudPage CloudScanEngine::fetch(const std::optional<CloudCursor>& cursor, const OnEvent& onEvent,
                                 std::stop_token stop)
{
    // Local to one page, so each page gets the full number of retries. With maxRetries at 6 the
    // adapter is called up to seven times, and a seventh failure becomes retriesExhausted.
    int attempt = 0;
    for (;;) {
        checkStop(stop);
        // The wait comes before the permit, so a paused scan does not hold a slot that other
        // engines could use.
        waitWhilePaused(onEvent, stop);
        m_gate->acquire(stop);
        std::optional<int> status;
        std::optional<double> retryAfter;
        try {
            // Lives inside the try block, so the permit is back before the handler runs and is not
            // held during the backoff sleep.
            struct Releaser {
                CloudRequestGate* gate;
                ~Releaser() { gate->release(); }
            } releaser{m_gate.get()};
            return m_provider->listPage(cursor, stop);
        } catch (const CloudProviderError& error) {
            switch (error.kind()) {
            case CloudProviderError::Kind::rateLimited:
                // A rateLimited error has no status of its own; 429 is filled in for
                // retriesExhausted to report.
                status = 429;
                retryAfter = error.retryAfter();
                break;
            case CloudProviderError::Kind::transient:
                status = error.status();
                retryAfter = error.retryAfter();
                break;
            case CloudProviderError::Kind::offline:
                break;
            // cursorExpired leaves here too, for scan() to restart the listing.
            default:
                throw;
            }
        }
        ++attempt;
        if (attempt > m_config.maxRetries)
            throw CloudProviderError::retriesExhausted(status);
        const double delay = CloudBackoff::delay(attempt, retryAfter, m_config.backoffBase,
                                                 m_config.backoffCap, m_jitter->fraction());
        // A provider that asks for more than an hour (or for a wait that cannot be expressed)
        // is not waited for: the scan ends and a later one continues from the checkpoint.
        if (!std::isfinite(delay) || delay > kMaxDelaySeconds)
            throw CloudProviderError::retriesExhausted(status);
        onEvent(CloudScanEvent::retrying(attempt, delay));
        m_clock->sleep(delay, stop);
    }
}

void CloudScanEngine::waitWhilePaused(const OnEvent& onEvent, std::stop_token stop)
{
    bool paused = false;
    for (;;) {
        const auto reason = m_conditions.pauseReason();
        if (!reason) {
            if (paused)
                onEvent(CloudScanEvent::simple(CloudScanEvent::Kind::resumed));
            return;
        }
        // Sent once per pause with the first reason; a change of reason while waiting sends no new
        // event.
        if (!paused)
            onEvent(CloudScanEvent::paused(*reason));
        m_clock->sleep(m_config.pausePollInterval, stop);
        paused = true;
    }
}

} // namespace varnelle
