/*
 * Drives the disk speed sheet: picks the disk to test, runs the passes through a tester and keeps
 * the samples, the history and the messages to show. A run goes from start through queued onEvent
 * calls to onRunEnded, which alone marks it as over; stopping or closing asks the tester to cancel
 * and then waits for that end. Each run has a number, and calls that carry an old one are dropped.
 * Disk access opened by resolvedDirectory is given back when the run ends or the model is
 * destroyed.
 */
#include "features/diskspeed/DiskSpeedModel.h"

#include "core/base/WorkerPool.h"
#include "core/capabilities/DiskVolumeProviding.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/disk/DiskSpeedScratch.h"
#include "core/settings/UserDefaults.h"
#include "shell/AppEnvironment.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <stdexcept>

namespace varnelle {

namespace {

// Runs `work` on the pool at low priority and hands its result to `done` on the main thread,
// unless `context` is gone by then.
template <typename Work, typename Done> void offMainThread(QObject* context, Work work, Done done)
{
    // The guard is tested in the posted call, on the main thread, and not on the worker, so a
    // context that is destroyed on the main thread cannot vanish between the test and the use.
    QPointer<QObject> guard(context);
    workerPool().start(
        [guard, work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, done = std::move(done), result = std::move(result)]() mutable {
                    if (guard)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
        },
        QThread::LowPriority);
}

// Compares whole path components: /Volumes/Database starts with /Volumes/Data, but the next
// character is b and not a slash, so it is not under it. The mount's trailing slash is cut first,
// and the root is let through on its own because it already ends in the slash the test looks for.
bool isUnder(const std::filesystem::path& folder, const std::filesystem::path& mount)
{
    auto f = folder.lexically_normal().string();
    auto m = mount.lexically_normal().string();
    if (m.size() > 1 && m.back() == '/')
        m.pop_back();
    return f == m || m == "/" || (f.starts_with(m) && f[m.size()] == '/');
}

} // namespace

DiskSpeedModel::DiskSpeedModel(Dependencies deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps))
{
    if (!m_deps.defaults || !m_deps.journal || !m_deps.makeTester)
        throw std::invalid_argument(
            "The disk speed test needs its settings, its scratch journal and a tester.");
    // A describe handed in by the caller is kept; this one is made only when there are volumes to
    // search. The lambda holds its own share of the provider because appear runs it on a worker.
    if (!m_deps.describe && m_deps.volumes) {
        auto provider = m_deps.volumes;
        m_deps.describe =
            [provider](const std::filesystem::path& folder) -> std::optional<DiskVolumeInfo> {
            // The volume the folder really lies on, through any link on its way.
            std::error_code ec;
            auto real = std::filesystem::weakly_canonical(folder, ec);
            if (ec)
                real = folder;
            // The longest mount path wins: a folder in /Volumes/Data lies under both / and
            // /Volumes/Data, and the latter is the disk it is on.
            std::optional<DiskVolumeInfo> best;
            for (auto& v : provider->listVolumes())
                if (isUnder(real, v.mountPath) &&
                    (!best || v.mountPath.size() > best->mountPath.size()))
                    best = v;
            if (best)
                best->mountPath = folder.string();
            return best;
        };
    }
    m_history = std::make_unique<DiskSpeedHistoryStore>(
        m_deps.defaults, std::string(DiskSpeedHistoryStore::standardKey),
        DiskSpeedHistoryStore::standardMaxCount);
    connect(m_history.get(), &DiskSpeedHistoryStore::entriesChanged, this,
            &DiskSpeedModel::changed);
}

DiskSpeedModel::Dependencies DiskSpeedModel::dependenciesFor(AppEnvironment& env)
{
    Dependencies deps;
    auto engine = env.sharedEngine();
    deps.startupDirectory = [engine] { return engine->speedTestDirectory(); };
    // Shares ownership with the engine while pointing at the provider, so the engine lives as long
    // as this pointer does.
    if (DiskVolumeProviding* volumes = env.diskVolumeProvider())
        deps.volumes = std::shared_ptr<DiskVolumeProviding>(engine, volumes);
    // The environment is held weakly: once it is gone, the call gives no source.
    deps.watchVolumes =
        [env = QPointer<AppEnvironment>(&env)]() -> std::unique_ptr<VolumeChangeSource> {
        return env ? env->watchVolumeChanges() : nullptr;
    };
    deps.defaults = env.services().defaults;
    deps.journal = env.services().scratchJournal;
    deps.makeTester = env.services().makeDiskSpeedTester;
    return deps;
}

DiskSpeedModel::~DiskSpeedModel()
{
    // The sheet going away stops a run, which removes its scratch file on its own thread; its
    // last calls find this model gone.
    m_tester.reset();
    endActiveAccessIfNeeded();
}

std::string DiskSpeedModel::targetDisplayName() const
{
    return m_selectedVolume ? m_selectedVolume->name
                            : DiskVolumeInfo::defaultTargetName(hasChooser());
}

// Empty until the lookup in appear has filled m_startupInfo, unless a volume is chosen.
std::optional<std::string> DiskSpeedModel::targetDetail() const
{
    const auto& info = m_selectedVolume ? m_selectedVolume : m_startupInfo;
    if (!info)
        return std::nullopt;
    return info->detailSummary(testSizeBytes(m_size), testSizeLabel(m_size));
}

std::optional<std::string> DiskSpeedModel::startupDetail() const
{
    if (!m_startupInfo)
        return std::nullopt;
    return m_startupInfo->detailSummary(testSizeBytes(m_size), testSizeLabel(m_size));
}

std::string DiskSpeedModel::targetID() const
{
    return m_selectedVolume ? m_selectedVolume->id : startupDiskID;
}

double DiskSpeedModel::bestWrite() const
{
    double best = 0;
    for (const auto& s : m_samples)
        best = std::max(best, s.writeSpeed);
    return best;
}

double DiskSpeedModel::bestRead() const
{
    double best = 0;
    for (const auto& s : m_samples)
        best = std::max(best, s.readSpeed);
    return best;
}

std::vector<DiskSpeedHistoryStore::Entry> DiskSpeedModel::targetHistory() const
{
    return m_history->history(targetID());
}

void DiskSpeedModel::appear()
{
    offMainThread(
        this, [journal = m_deps.journal] { return DiskSpeedScratch::scavenge(*journal); },
        [this](DiskSpeedScratch::Recovery) {
            m_infoMessage = DiskSpeedScratch::takeRecoveryNote();
            emit changed();
        });
    if (m_deps.volumes && m_deps.describe && m_deps.startupDirectory) {
        offMainThread(
            this,
            // Finding the startup disk's folder looks at the disk too: off the main thread.
            [describe = m_deps.describe, folder = m_deps.startupDirectory] {
                return describe(folder());
            },
            [this](std::optional<DiskVolumeInfo> info) {
                m_startupInfo = std::move(info);
                emit changed();
            });
    }
}

// Ignored during a run, so the size shown stays the size being measured.
void DiskSpeedModel::setSize(DiskSpeedTestSize size)
{
    if (m_runInFlight || size == m_size)
        return;
    m_size = size;
    emit changed();
}

// Not a plain getter: for a chosen volume it also records the access that endActiveAccessIfNeeded
// closes later. An empty result means there is no folder to write to, and start gives up.
std::optional<std::filesystem::path> DiskSpeedModel::resolvedDirectory()
{
    if (!m_selectedVolume)
        return m_deps.startupDirectory ? std::optional(m_deps.startupDirectory()) : std::nullopt;
    if (!m_deps.volumes)
        return std::nullopt;
    auto directory = m_deps.volumes->speedTestDirectoryFor(*m_selectedVolume);
    if (directory)
        m_activeAccess.emplace(*m_selectedVolume, *directory);
    return directory;
}

void DiskSpeedModel::start()
{
    if (m_runInFlight || m_isStopping)
        return;
    auto directory = resolvedDirectory();
    if (!directory) {
        m_errorMessage = "Varnelle no longer has permission to write to \u201c" +
                         targetDisplayName() + "\u201d. Choose the disk again.";
        emit changed();
        return;
    }
    m_samples.clear();
    m_passMeasured = 1;
    m_errorMessage.reset();
    // Fixed at the start, because pickStartupDisk can change the selection during a run; the
    // history then still files each pass under the disk it was measured on.
    m_runSize = m_size;
    m_runTargetID = targetID();
    m_runTargetName = targetDisplayName();
    m_tester = m_deps.makeTester();
    m_runInFlight = true;
    m_phase = Phase::idle;
    m_progress = 0;
    // The callbacks carry this number through the event queue, so a late one from an earlier run
    // is told apart from those of the present run.
    const auto run = ++m_run;
    QPointer<DiskSpeedModel> self(this);
    m_tester->run(
        passCount, m_size, *directory,
        [self, run](const DiskSpeedEvent& event) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, run, event] {
                    if (self)
                        self->onEvent(run, event);
                },
                Qt::QueuedConnection);
        },
        [self, run] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, run] {
                    if (self)
                        self->onRunEnded(run);
                },
                Qt::QueuedConnection);
        });
    emit changed();
}

void DiskSpeedModel::onEvent(std::uint64_t run, const DiskSpeedEvent& event)
{
    if (run != m_run || !m_runInFlight)
        return;
    switch (event.kind) {
    case DiskSpeedEvent::Kind::writing:
        m_phase = Phase::writing;
        m_progress = event.progress;
        // The pass under way is one more than those completed: with two samples it is the third.
        // The cap holds the number at passCount should a progress event follow the last sample.
        m_passMeasured = static_cast<int>(std::min<std::size_t>(m_samples.size() + 1, passCount));
        break;
    case DiskSpeedEvent::Kind::reading:
        m_phase = Phase::reading;
        m_progress = event.progress;
        m_passMeasured = static_cast<int>(std::min<std::size_t>(m_samples.size() + 1, passCount));
        break;
    case DiskSpeedEvent::Kind::completed:
        // A pass that completed counts even when a stop was asked for meanwhile.
        m_samples.push_back(event.sample);
        m_history->record(event.sample, m_runTargetID, m_runTargetName, testSizeLabel(m_runSize));
        break;
    case DiskSpeedEvent::Kind::failed:
        m_errorMessage = event.message;
        break;
    }
    emit changed();
}

void DiskSpeedModel::onRunEnded(std::uint64_t run)
{
    if (run != m_run || !m_runInFlight)
        return;
    // Asked before the tester is let go. A failed cleanup replaces an earlier error message.
    if (m_tester) {
        if (auto failure = m_tester->cleanupFailure())
            m_errorMessage = failure;
        m_tester.reset();
    }
    m_phase = Phase::idle;
    m_progress = 0;
    m_runInFlight = false;
    m_isStopping = false;
    // A question about stopping a run that has ended asks nothing any more: the results show.
    m_pendingCloseConfirm = false;
    endActiveAccessIfNeeded();
    // Taken and cleared in one step, so a close asked for in this run does not dismiss the sheet
    // after the next.
    const bool dismiss = std::exchange(m_dismissWhenEnded, false);
    emit changed();
    if (dismiss)
        emit dismissRequested();
}

void DiskSpeedModel::endActiveAccessIfNeeded()
{
    if (!m_activeAccess)
        return;
    // Moved out and cleared before the call, so a second call finds nothing and the access is
    // ended once.
    auto access = std::move(*m_activeAccess);
    m_activeAccess.reset();
    if (m_deps.volumes)
        m_deps.volumes->endAccess(access.first, access.second);
}

void DiskSpeedModel::requestStop()
{
    if (m_isStopping || !m_runInFlight)
        return;
    // Only asks: m_runInFlight stays set until onRunEnded, and a second request returns early.
    m_isStopping = true;
    if (m_tester)
        m_tester->cancel();
    emit changed();
}

// A run under way raises the question first. When idle, or when a stop was already asked for,
// there is nothing to decide and the close goes ahead.
void DiskSpeedModel::requestClose()
{
    if (m_runInFlight && !m_isStopping) {
        m_pendingCloseConfirm = true;
        emit changed();
        return;
    }
    performClose(true);
}

void DiskSpeedModel::performClose(bool dismissAfter)
{
    m_pendingCloseConfirm = false;
    if (!m_runInFlight) {
        emit changed();
        if (dismissAfter)
            emit dismissRequested();
        return;
    }
    // Kept once set, so a later close without dismissal does not take back an earlier one with it.
    m_dismissWhenEnded = m_dismissWhenEnded || dismissAfter;
    requestStop();
    // requestStop returns without a signal when a stop is already under way, so the cleared
    // question is reported here.
    emit changed();
}

void DiskSpeedModel::keepTesting()
{
    // The question never interrupted the run, so clearing it is enough.
    m_pendingCloseConfirm = false;
    emit changed();
}

void DiskSpeedModel::chooseDisk()
{
    if (m_runInFlight || !hasChooser())
        return;
    m_showVolumePicker = true;
    emit changed();
}

void DiskSpeedModel::closePicker()
{
    m_showVolumePicker = false;
    emit changed();
}

void DiskSpeedModel::pick(const DiskVolumeInfo& volume, QObject* asker)
{
    if (!m_deps.volumes || m_runInFlight)
        return;
    if (!m_deps.volumes->needsAccessGrant(volume)) {
        select(volume);
        return;
    }
    // The chooser waits on the person; the sheet may close meanwhile and take this along.
    const QPointer<DiskSpeedModel> self(this);
    // A run may have begun by the time the answer comes, so that is tested again before the
    // selection changes.
    m_deps.volumes->requestAccess(volume, asker, [self, volume](bool granted) {
        if (!self || self->m_runInFlight)
            return;
        if (!granted) {
            self->m_errorMessage = "Varnelle needs your permission to write a test file to "
                                   "\u201c" +
                                   volume.name + "\u201d. Choose it again to try once more.";
            emit self->changed();
            return;
        }
        self->select(volume);
    });
}

void DiskSpeedModel::select(const DiskVolumeInfo& volume)
{
    m_selectedVolume = volume;
    m_showVolumePicker = false;
    m_errorMessage.reset();
    emit changed();
}

void DiskSpeedModel::pickStartupDisk()
{
    // No selection stands for the startup disk: targetID then gives startupDiskID and
    // resolvedDirectory asks startupDirectory.
    m_selectedVolume.reset();
    m_showVolumePicker = false;
    emit changed();
}

} // namespace varnelle
