/*
 * Runs the given sections one by one, merging their streams into a single stream. The producer
 * pulls each section's events, copies out the categories it needs for the final summary and passes
 * the events on. A failure is turned into an event and the loop continues, while a cancellation
 * ends the run with what was collected so far.
 */
#include "core/capabilities/ScanStream.h"

#include "core/base/Errors.h"
#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"

namespace varnelle::ScanStream {

namespace {

// Rethrows the stored error to recover its type, since an exception_ptr cannot be inspected
// directly.
std::string failureMessage(Section section, std::exception_ptr error)
{
    const auto action = "check " + std::string(title(section));
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return PlainError::describe(e, action);
    } catch (...) {
        return PlainError::describe("unknown error", action, AppConfig::deviceNoun);
    }
}

void produce(MaintenanceEngine& engine, const std::vector<Section>& sections,
             const MaintenanceEngine::ScanProgressSink& progress,
             ScanEventStream::Continuation& out, std::stop_token stop)
{
    const auto n = static_cast<std::int64_t>(sections.size());
    std::vector<ScanCategory> collected;
    bool cancelledSeen = false;
    // Copies rather than moves, because the event holding this summary is still to be forwarded.
    auto append = [&collected](const ScanSummary& summary) {
        collected.insert(collected.end(), summary.categories.begin(), summary.categories.end());
    };

    // With no sections this sends 0 of 0, the loop is skipped and an empty scanCompleted follows.
    out.yield(ScanEvent::progress(0, n));
    for (std::int64_t i = 0; i < n; ++i) {
        const auto section = sections[static_cast<std::size_t>(i)];
        // Catches a stop made between sections, before another scan is started.
        if (stop.stop_requested()) {
            out.yield(ScanEvent::cancelled({std::nullopt, collected, false}));
            return;
        }
        bool stopAfterSection = false;
        std::exception_ptr failure;
        {
            // The section's stream also sees our stop, so stopping the run stops its scan.
            auto stream = engine.scanStream(section, stop, progress);
            try {
                while (auto event = stream.next()) {
                    if (const auto* done = event->getIf<ScanEvent::SectionCompleted>()) {
                        append(done->summary);
                    } else if (const auto* cancelled = event->getIf<ScanEvent::Cancelled>()) {
                        append(cancelled->summary);
                        cancelledSeen = true;
                        // Ends the run after this section, but the inner loop still reads its
                        // stream to the end.
                        stopAfterSection = true;
                    }
                    // Must come last: the pointers from getIf look into this event, which is moved
                    // away here.
                    out.yield(std::move(*event));
                }
            } catch (const CancellationError&) {
                out.yield(ScanEvent::cancelled({std::nullopt, collected, false}));
                return;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure)
            out.yield(ScanEvent::failed(section, failureMessage(section, failure)));
        if (stopAfterSection)
            break;
        // A failed section counts as done: with three sections and the second failing, the run
        // sends failed, then 2 of 3, and goes on. A cancelled one breaks out above and is not
        // counted.
        out.yield(ScanEvent::progress(i + 1, n));
    }
    const ScanSummary summary{std::nullopt, std::move(collected), !cancelledSeen};
    out.yield(cancelledSeen ? ScanEvent::cancelled(summary) : ScanEvent::scanCompleted(summary));
}

} // namespace

ScanEventStream run(std::shared_ptr<MaintenanceEngine> engine, std::vector<Section> sections,
                    std::stop_token stop, MaintenanceEngine::ScanProgressSink progress)
{
    // The shared pointer keeps the engine alive while the producer runs, which scanStream needs
    // because it holds only a raw pointer.
    auto producer = [engine, sections = std::move(sections), progress = std::move(progress)](
                        const std::shared_ptr<ScanEventStream::Continuation>& out,
                        std::stop_token token) {
        produce(*engine, sections, progress, *out, token);
    };
    // The producer's own token stops the section being scanned; nothing else is stopped.
    return ScanEventStream(std::move(producer), {}, stop);
}

} // namespace varnelle::ScanStream
