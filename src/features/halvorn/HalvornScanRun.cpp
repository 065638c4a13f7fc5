#include "features/halvorn/HalvornScanRun.h"

#include "core/base/WorkerPool.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/capabilities/ScanStream.h"
#include "shell/ScanRunModel.h"

#include "shell/MainThreadRelay.h"
#include "shell/OwnedFuture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent>

#include <functional>
#include <optional>

namespace varnelle {

HalvornScanRun::HalvornScanRun(ScanRunModel& run, std::vector<ScanResultTile>& tiles,
                               QObject* parent)
    : QObject(parent), m_run(run), m_tiles(tiles)
{
}

HalvornScanRun::~HalvornScanRun()
{
    // The reader's worker sees the stop and ends on its own: it holds its own copies of what it
    // reads and posts only through the read's relay, which lets go of this run as it goes.
    if (m_stop)
        m_stop->request_stop();
}

void HalvornScanRun::begin()
{
    m_results.clear();
    m_failures.clear();
    m_completedCount = 0;
    m_live.clear();
    m_endedIncomplete = false;
}

void HalvornScanRun::forgetProgress()
{
    m_live.clear();
    m_endedIncomplete = false;
}

QCoro::Task<HalvornScanRun::Ending> HalvornScanRun::read(std::shared_ptr<MaintenanceEngine> engine,
                                                         std::vector<Section> plan,
                                                         std::stop_token stop)
{
    QPointer<HalvornScanRun> self(this);
    // The stream blocks its reader, so a worker reads it and hands each event to the main
    // thread in order.
    auto own = std::make_shared<std::stop_source>();
    m_stop = own;
    std::optional<std::stop_callback<std::function<void()>>> forward;
    if (stop.stop_possible())
        forward.emplace(stop, std::function<void()>([own] { own->request_stop(); }));
    // The worker never touches the run, nor waits for it: each event goes through the read's
    // relay to its receiver, the run's child, and only there, on the main thread, is the run
    // looked up through its guard. Once the receiver has gone, the worker's posts reach no one.
    auto relay = std::make_shared<MainThreadRelay>();
    auto* events = new MainThreadRelay::Receiver(relay, this);
    auto reader =
        QtConcurrent::run(&workerPool(), [self, relay, engine, plan, token = own->get_token(),
                                          progress = m_run.progressSink()] {
            try {
                auto stream = ScanStream::run(engine, plan, token, progress);
                while (auto event = stream.next())
                    relay->post([self, e = *event] {
                        if (self)
                            self->handle(e);
                    });
                return std::exception_ptr();
            } catch (...) {
                return std::current_exception();
            }
        });
    const auto streamError = co_await OwnedFuture(this, reader);
    forward.reset();
    if (!streamError)
        co_return Ending{{}, true}; // the run went, and with it the read's receiver
    // Events the worker posted before it ended may still be queued behind its completion (or
    // the completion came before this coroutine waited): the read's own events go through
    // first, and only they; any other call queued in the application waits its turn.
    QCoreApplication::sendPostedEvents(events, QEvent::MetaCall);
    delete events;
    co_return Ending{*streamError};
}

void HalvornScanRun::handle(const ScanEvent& event)
{
    m_run.noteActivity();
    switch (event.kind()) {
    case ScanEvent::Kind::sectionStarted:
        m_run.scanEntered(event.get<ScanEvent::SectionStarted>().section);
        break;
    case ScanEvent::Kind::categoryStarted: {
        const auto& category = event.get<ScanEvent::CategoryStarted>().category;
        m_live[category.id] = LiveCategory{category.section, 0, 0};
        break;
    }
    case ScanEvent::Kind::categoryUpdated: {
        const auto& update = event.get<ScanEvent::CategoryUpdated>();
        std::optional<Section> section;
        if (auto it = m_live.find(update.categoryID); it != m_live.end())
            section = it->second.section;
        else
            section = m_run.activeSection();
        if (!section)
            return;
        m_live[update.categoryID] = LiveCategory{*section, update.itemCount, update.bytes};
        HalvornTiles::applyLiveTotals(m_tiles, *section, m_live);
        break;
    }
    case ScanEvent::Kind::sectionCompleted: {
        const auto& summary = event.get<ScanEvent::SectionCompleted>().summary;
        if (!summary.section)
            return;
        m_results[*summary.section] = summary.categories;
        HalvornTiles::updateFinal(m_tiles, *summary.section, summary.categories, true);
        countCompletedSection();
        break;
    }
    case ScanEvent::Kind::failed: {
        const auto& failed = event.get<ScanEvent::Failed>();
        m_failures.emplace_back(failed.section, failed.message);
        HalvornTiles::markFailed(m_tiles, failed.section, failed.message);
        countCompletedSection();
        break;
    }
    case ScanEvent::Kind::cancelled: {
        m_endedIncomplete = true;
        std::map<Section, std::vector<ScanCategory>> groups;
        for (const auto& category : event.get<ScanEvent::Cancelled>().summary.categories)
            groups[category.section].push_back(category);
        for (auto& [section, categories] : groups) {
            HalvornTiles::updateFinal(m_tiles, section, categories, false);
            m_results[section] = std::move(categories);
        }
        break;
    }
    default:
        return;
    }
    emit changed();
}

void HalvornScanRun::countCompletedSection()
{
    // The last section's tile stays on screen while the score and the history are read, so
    // the count reaches the total only when the scan's results are shown: "6 of 6 checks
    // done" never stands beside "Mapping your disk…".
    if (++m_completedCount < m_run.totalSectionCount())
        m_run.scanCompleted(m_completedCount - 1);
}

} // namespace varnelle
