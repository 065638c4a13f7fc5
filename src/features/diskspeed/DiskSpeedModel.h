#pragma once

#include "core/capabilities/DiskSpeedTesting.h"
#include "core/disk/DiskSpeedHistoryStore.h"
#include "core/disk/DiskSpeedTypes.h"
#include "core/disk/DiskVolumeInfo.h"
#include "core/disk/VolumeChangeSource.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

class AppEnvironment;
class DiskVolumeProviding;
class UserDefaults;
namespace DiskSpeedScratch {
class Journal;
}

// The state of the disk speed sheet and every operation it starts: showing, choosing the
// disk, starting, stopping and closing with confirmation. A run is in flight from Start until
// the tester has really ended, scratch-file removal included; Start, Stop and Close treat
// that whole time as running. Main thread only.
class DiskSpeedModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, writing, reading };
    static constexpr int passCount = 3;
    static constexpr const char* startupDiskID = "startup-disk";

    struct Dependencies {
        std::function<std::filesystem::path()> startupDirectory;
        // Null: only the startup disk. Shared, because listings run on the pool and may
        // still be running when the window goes at exit.
        std::shared_ptr<DiskVolumeProviding> volumes;
        // Tells the disk picker of volumes mounted and unmounted while it shows; empty, the
        // picker lists them once.
        std::function<std::unique_ptr<VolumeChangeSource>()> watchVolumes;
        // Required: where the history lives, where scratch files are journalled, and the
        // tester of one run.
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<DiskSpeedScratch::Journal> journal;
        std::function<std::unique_ptr<DiskSpeedTesting>()> makeTester;
        // The volume that holds a folder; off the main thread. Default: the provider's
        // listing, by the longest mount point that contains the folder.
        std::function<std::optional<DiskVolumeInfo>(const std::filesystem::path&)> describe;
    };

    // Throws std::invalid_argument when a required dependency is missing.
    explicit DiskSpeedModel(Dependencies deps, QObject* parent = nullptr);
    // The tester, journal and history the application hands a window.
    static Dependencies dependenciesFor(AppEnvironment& env);
    ~DiskSpeedModel() override; // stops a run and waits for its clean-up

    // State
    Phase phase() const { return m_phase; }
    double progress() const { return m_progress; }
    bool isRunning() const { return m_runInFlight; }
    bool isStopping() const { return m_isStopping; }
    const std::vector<DiskSpeedSample>& samples() const { return m_samples; }
    DiskSpeedTestSize size() const { return m_size; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    const std::optional<std::string>& infoMessage() const { return m_infoMessage; }
    const std::optional<DiskVolumeInfo>& startupInfo() const { return m_startupInfo; }
    const std::optional<DiskVolumeInfo>& selectedVolume() const { return m_selectedVolume; }
    bool showVolumePicker() const { return m_showVolumePicker; }
    bool pendingCloseConfirm() const { return m_pendingCloseConfirm; }
    bool hasChooser() const { return m_deps.volumes != nullptr; }
    const std::shared_ptr<DiskVolumeProviding>& volumeProvider() const { return m_deps.volumes; }
    const std::function<std::unique_ptr<VolumeChangeSource>()>& volumeChanges() const
    {
        return m_deps.watchVolumes;
    }
    DiskSpeedHistoryStore& historyStore() { return *m_history; }

    // Derived
    // The pass the progress row names: the one the latest progress measured, which stays
    // named while its figures come in and until the next pass starts writing (and the last
    // once all have completed, while the run removes its temporary file).
    int passMeasured() const { return m_passMeasured; }
    std::string targetDisplayName() const;
    std::optional<std::string> targetDetail() const;
    std::optional<std::string> startupDetail() const;
    std::string targetID() const;
    double bestWrite() const;
    double bestRead() const;
    std::vector<DiskSpeedHistoryStore::Entry> targetHistory() const;

    // Intents
    void appear();
    void setSize(DiskSpeedTestSize size);
    void start();
    void requestStop();
    void requestClose();
    void performClose(bool dismissAfter);
    void keepTesting();
    void chooseDisk();
    void closePicker();
    // A folder chooser asking for access belongs to `asker`, the page that asks; the volume is
    // picked once the person granted access there.
    void pick(const DiskVolumeInfo& volume, QObject* asker);
    void pickStartupDisk();

signals:
    void changed();
    void dismissRequested();

private:
    void select(const DiskVolumeInfo& volume);
    std::optional<std::filesystem::path> resolvedDirectory();
    void endActiveAccessIfNeeded();
    void onEvent(std::uint64_t run, const DiskSpeedEvent& event);
    void onRunEnded(std::uint64_t run);

    Dependencies m_deps;
    std::unique_ptr<DiskSpeedHistoryStore> m_history;
    std::unique_ptr<DiskSpeedTesting> m_tester;
    std::uint64_t m_run = 0;
    bool m_runInFlight = false;
    bool m_isStopping = false;
    bool m_dismissWhenEnded = false;
    Phase m_phase = Phase::idle;
    double m_progress = 0;
    int m_passMeasured = 1;
    std::vector<DiskSpeedSample> m_samples;
    DiskSpeedTestSize m_size = DiskSpeedTestSize::oneGigabyte;
    std::optional<std::string> m_errorMessage;
    std::optional<std::string> m_infoMessage;
    std::optional<DiskVolumeInfo> m_startupInfo;
    std::optional<DiskVolumeInfo> m_selectedVolume;
    bool m_showVolumePicker = false;
    bool m_pendingCloseConfirm = false;
    std::optional<std::pair<DiskVolumeInfo, std::filesystem::path>> m_activeAccess;
    // What the current run records under.
    std::string m_runTargetID;
    std::string m_runTargetName;
    DiskSpeedTestSize m_runSize = DiskSpeedTestSize::oneGigabyte;
};

} // namespace varnelle
