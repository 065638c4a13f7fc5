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
    for (const auto& dir : QStandardPaths::standardLocations(QStandardPaths::GenericCacheLocation))
        caches.emplace_back(dir.toStdString());
    return speedTestDirectoryFrom(caches);
}

bool MaintenanceEngine::isSectionScannable(Section section) const
{
    return isSectionAvailable(section);
}

MaintenanceEngine::ScanProgressSink MaintenanceEngine::scanProgress() const
{
    return {};
}

void MaintenanceEngine::setScanProgress(ScanProgressSink) {}

MaintenanceEngine::ScanEventSink MaintenanceEngine::scanEvents() const
{
    return {};
}

void MaintenanceEngine::setScanEvents(ScanEventSink) {}

void MaintenanceEngine::stopScan()
{
    setScanProgress({});
    setScanEvents({});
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

// The sink a stream installs. Its flag doubles as the stream's identity, so that a stream
// clears the engine's slot only while the slot still holds its own sink.
struct StreamSink {
    std::weak_ptr<ScanEventStream::Continuation> out;
    std::shared_ptr<ScanStreamFlag> flag;

    void operator()(const ScanEvent& event) const
    {
        if (event.kind() == ScanEvent::Kind::sectionStarted)
            return; // the stream sends its own
        if (event.kind() == ScanEvent::Kind::cancelled)
            flag->set();
        if (auto channel = out.lock())
            channel->yield(event);
    }
};

void clearOwnSink(MaintenanceEngine& engine, const std::shared_ptr<ScanStreamFlag>& flag)
{
    const auto current = engine.scanEvents();
    if (const auto* sink = current.target<StreamSink>(); sink && sink->flag == flag)
        engine.setScanEvents({});
}

} // namespace

ScanEventStream MaintenanceEngine::scanStream(Section section, std::stop_token stop)
{
    MaintenanceEngine* engine = this;
    auto producer = [engine, section](const std::shared_ptr<ScanEventStream::Continuation>& out,
                                      std::stop_token token) {
        auto flag = std::make_shared<ScanStreamFlag>();
        engine->setScanEvents(StreamSink{out, flag});
        out->yield(ScanEvent::sectionStarted(section));
        try {
            auto categories = engine->scan(section, token);
            out->yield(ScanEvent::sectionCompleted({section, std::move(categories), true}));
            // Cleared before finishing: once the reader sees the end, a next stream may
            // install its own sink, which this one must never remove.
            clearOwnSink(*engine, flag);
            out->finish();
        } catch (const CancellationError&) {
            if (!flag->get())
                out->yield(ScanEvent::cancelled({section, {}, false}));
            clearOwnSink(*engine, flag);
            out->finish();
        } catch (...) {
            clearOwnSink(*engine, flag);
            out->finish(std::current_exception());
        }
    };
    // The producer's token reaches the scan it started; an engine-wide stop at the end could
    // reach a later operation instead.
    return ScanEventStream(std::move(producer), {}, stop);
}

} // namespace varnelle
