/*
 * Gives the engine its default answers and turns a blocking scan into a stream of events. The
 * stream's producer announces the section, runs the engine's own scan with a sink that forwards
 * live events, then closes with a completion, a cancellation or the error. Producer and sink share
 * one flag, so a cancellation the engine has already reported is not sent twice.
 */
#include "core/capabilities/MaintenanceEngine.h"

#include "core/base/Errors.h"

#include <QDir>
#include <QStandardPaths>

#include <memory>
#include <mutex>

namespace varnelle {

std::filesystem::path speedTestDirectoryFrom(const std::vector<std::filesystem::path>& caches)
{
    if (!caches.empty())
        return caches.front();
    return std::filesystem::path(QDir::tempPath().toStdString());
}

std::filesystem::path MaintenanceEngine::speedTestDirectory() const
{
    std::vector<std::filesystem::path> caches;
    // Qt lists the writable location first, so the front entry is the user's own cache folder.
    for (const auto& dir : QStandardPaths::standardLocations(QStandardPaths::GenericCacheLocation))
        caches.emplace_back(dir.toStdString());
    return speedTestDirectoryFrom(caches);
}

bool MaintenanceEngine::isSectionScannable(Section section) const
{
    return isSectionAvailable(section);
}

std::vector<ScanCategory> MaintenanceEngine::scan(Section section, std::stop_token stop)
{
    return scan(section, std::move(stop), ScanListeners{});
}

bool MaintenanceEngine::supportsDuskmapDrillDown() const
{
    return false;
}

std::vector<ScanCategory> MaintenanceEngine::scanDuskmap(const std::string&, std::stop_token)
{
    return {};
}

namespace {

// Set when the engine itself reported `cancelled`, so the stream does not add a second one.
struct ScanStreamFlag {
    std::mutex lock;
    bool flag = false;

    void set()
    {
        std::lock_guard guard(lock);
        flag = true;
    }
    bool get()
    {
        std::lock_guard guard(lock);
        return flag;
    }
};

// The sink a stream hands over with its scan.
struct StreamSink {
    // Weak, so a sink kept by a scan does not hold the channel open; once the channel is gone,
    // events are dropped.
    std::weak_ptr<ScanEventStream::Continuation> out;
    std::shared_ptr<ScanStreamFlag> flag;

    void operator()(const ScanEvent& event) const
    {
        // The producer sends this event before the scan begins, so forwarding the engine's would
        // announce the section twice.
        if (event.kind() == ScanEvent::Kind::sectionStarted)
            return; // the stream sends its own
        if (event.kind() == ScanEvent::Kind::cancelled)
            flag->set();
        if (auto channel = out.lock())
            channel->yield(event);
    }
};

} // namespace

ScanEventStream MaintenanceEngine::scanStream(Section section, std::stop_token stop,
                                              ScanProgressSink progress)
{
    MaintenanceEngine* engine = this;
    auto producer = [engine, section, progress = std::move(progress)](
                        const std::shared_ptr<ScanEventStream::Continuation>& out,
                        std::stop_token token) {
        auto flag = std::make_shared<ScanStreamFlag>();
        const ScanListeners listeners{StreamSink{out, flag}, progress};
        out->yield(ScanEvent::sectionStarted(section));
        try {
            auto categories = engine->scan(section, token, listeners);
            out->yield(ScanEvent::sectionCompleted({section, std::move(categories), true}));
            out->finish();
        } catch (const CancellationError&) {
            // If the engine sent cancelled and then threw, the flag is set and only finish()
            // follows; if it just threw, this sends the missing event, with no categories.
            if (!flag->get())
                out->yield(ScanEvent::cancelled({section, {}, false}));
            out->finish();
        } catch (...) {
            // Any other error travels through the stream to whoever reads it.
            out->finish(std::current_exception());
        }
    };
    // The producer's token reaches the scan it started; an engine-wide stop at the end could
    // reach a later operation instead.
    return ScanEventStream(std::move(producer), {}, stop);
}

} // namespace varnelle
