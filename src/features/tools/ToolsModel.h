#pragma once

#include "core/capabilities/HelperState.h"
#include "core/health/ToolAction.h"
#include "core/scan/CleanupResult.h"
#include "core/settings/AppConfig.h"
#include "shell/WindowJobs.h"
#include "ui/scan/OrbModel.h"

#include <QCoroTask>
#include <QObject>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

class AppEnvironment;
class SectionPageMode;

// The state of the tools page: the tools the engine offers, one run at a time with its
// confirmation, result and failure, and the settings cards' switches. A request that arrives
// while a run is going (a card, the Empty Trash command, a recommendation, the orb) is ignored,
// like the disabled cards show; the cards come back only when the run has really ended.
// Main thread only; the engine's work (including measuring the Trash) runs on workers.
class ToolsModel : public QObject {
    Q_OBJECT
public:
    struct ChapterTile {
        std::string id;
        std::string name;
        std::string hint;
        int palette = 0;
        bool ready = true; // false: the tool has nothing to work on now
        // The tool runs now (its tile stops it), or was asked to stop and has not ended yet.
        bool running = false;
        bool stopping = false;
    };

    // The device word of the failure sentences.
    static constexpr std::string_view deviceWord = AppConfig::deviceNoun;

    explicit ToolsModel(AppEnvironment& env, QObject* parent = nullptr);
    ~ToolsModel() override;
    static constexpr std::string_view memoryFreedSentence = "Inactive memory was freed.";

    SectionPageMode& mode() const { return *m_mode; }

    bool isLoaded() const { return m_loaded; }
    const std::vector<ToolAction>& tools() const { return m_tools; }
    const std::optional<std::string>& runningToolID() const { return m_running; }
    bool isRunning() const { return m_running.has_value(); }
    // The running tool was asked to stop and has not ended yet.
    bool isStopping() const { return m_running && m_stopRequested; }
    const std::optional<ToolAction>& pendingTool() const { return m_pendingTool; }
    const std::optional<CleanupResult>& lastResult() const { return m_lastResult; }
    const std::optional<std::string>& errorMessage() const { return m_error; }
    // What a tool asked to run with nothing to work on said ("Your Trash is already empty."),
    // until another run starts.
    const std::optional<std::string>& notice() const { return m_notice; }
    const std::optional<CleanupResult>& celebration() const { return m_celebration; }
    const std::optional<std::string>& pendingScrollTarget() const { return m_pendingScroll; }

    // The confirmation of a destructive tool: "Empty Trash?" and what it will reclaim.
    static std::string confirmationTitle(const ToolAction& tool);
    static std::string confirmationMessage(const ToolAction& tool);
    std::string simpleHeadline() const;
    std::vector<ChapterTile> simpleTiles() const;
    OrbIntent orbIntent();

    // The page is shown: reloads the tools and the switches.
    void appear();
    // Asks first for a destructive tool; runs any other at once. Ignored while a run is going.
    // A tool with nothing to do neither asks nor runs: its sentence becomes the notice.
    void attemptRun(const ToolAction& tool);
    void confirmPending();
    void cancelPending();
    // Asks the running tool to stop (the orb's Stop while a tool runs); the page is free again
    // once it has.
    void stopRun();
    // The tool run as the window's job tells it: what runs, and how the last run ended.
    JobReading jobReading() const;
    // By identifier: served once the list is loaded; an unknown identifier does nothing.
    void runToolByID(const std::string& id);
    void dismissCelebration();
    void openInAdvanced(const std::string& toolId);
    void consumePendingScroll();

    // Settings cards.
    std::optional<HelperState> helperState() const; // absent: no helper card
    void installHelper();
    void removeHelper();
    void refreshHelper();
    // Once the helper is installed, its card offers to free inactive memory: one request at
    // a time, its outcome said on the card until the next.
    QCoro::Task<> freeInactiveMemory();
    bool isFreeingMemory() const { return m_freeingMemory; }
    const std::optional<std::string>& memoryOutcome() const { return m_memoryOutcome; }
    void openDiskSpeed();
    bool hasScheduler() const;
    bool hasProtectionWatch() const;
    bool hasMemoryWatch() const;
    bool autoMaintenanceOn() const { return m_autoMaintenance; }
    bool protectionWatchOn() const { return m_protectionOn; }
    bool protectionMuted() const { return m_protectionMuted; }
    bool memoryAlertsOn() const;
    bool rememberAdvanced() const;
    void setAutoMaintenance(bool on);
    void setProtectionWatch(bool on);
    void setMemoryAlerts(bool on);
    void setRememberAdvanced(bool on);
    void showIntro();

signals:
    void changed();
    // A run ended (recorded, or failed).
    void runFinished();

private:
    QCoro::Task<> load();
    QCoro::Task<> refreshProtection();
    // Takes its own copy: the tool it is handed may belong to an orb action that the page
    // replaces when the run announces itself.
    QCoro::Task<> run(ToolAction tool);
    const ToolAction* find(const std::string& id) const;

    AppEnvironment& m_env;
    SectionPageMode* m_mode;
    std::vector<ToolAction> m_tools;
    bool m_loaded = false;
    bool m_loading = false;
    std::optional<std::string> m_queuedID;
    std::optional<std::string> m_running;
    std::optional<ToolAction> m_pendingTool;
    std::optional<CleanupResult> m_lastResult;
    std::optional<std::string> m_error;
    std::optional<std::string> m_notice;
    std::optional<CleanupResult> m_celebration;
    std::optional<std::string> m_pendingScroll;
    bool m_autoMaintenance = false;
    bool m_protectionOn = false;
    bool m_protectionMuted = false;
    bool m_freeingMemory = false;
    std::optional<std::string> m_memoryOutcome;
    // Stops a request still waiting for the helper when the page goes.
    std::stop_source m_stop;
    // The run that goes now: requested on Stop and when the page goes.
    std::stop_source m_runStop;
    bool m_stopRequested = false;
};

std::vector<ToolAction> offeredTools(const std::vector<ToolAction>& tools);
// Offered and with something to work on now.
bool hasWorkToDo(const ToolAction& tool);

} // namespace varnelle
