#pragma once

#include "core/capabilities/AppQuitting.h"
#include "core/capabilities/ProcessManager.h"
#include "core/scan/RunningAppProbe.h"
#include "core/scan/ScanItem.h"
#include "monitor/ProcessEnding.h"
#include "monitor/QuitRecovery.h"
#include "monitor/TimerSource.h"

#include <QCoroTask>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnelle {

// Which listed applications of the applications section are running, and quitting one of them
// with verification. Main thread only.
class RunningAppsModel : public QObject {
    Q_OBJECT
public:
    enum class Strength { polite, force };

    explicit RunningAppsModel(TimerSource& timers = TimerSource::system(),
                              QObject* parent = nullptr);

    // Item id → the pids running from that application; only non-empty lists are kept.
    const std::map<std::string, std::vector<std::int32_t>>& running() const { return m_running; }
    // The items whose quit is under way.
    const std::set<std::string>& quitting() const { return m_ending.marks(); }
    // The last quit's outcome: a trouble (it failed, or could not be checked) or done (closed).
    enum class NoteTone { trouble, done };
    const std::optional<std::string>& note() const { return m_note; }
    NoteTone noteTone() const { return m_noteTone; }
    const std::optional<QuitRecovery>& recovery() const { return m_ending.recovery(); }
    void clearRecovery() { m_ending.clearRecovery(); }

    bool isRunning(const ScanItem& item) const;

    using Running = std::map<std::string, std::vector<std::int32_t>>;

    // Which of the application items run, asked of the probe: without one, none. It reads every
    // process of the machine, so a screen calls it on a worker and hands the answer to
    // setRunning. Safe on any thread while the probe is.
    static Running runningOf(const std::vector<ScanItem>& items, const RunningAppProbe* probe);
    // Takes a fresh answer of runningOf.
    void setRunning(Running fresh);
    // Both at once, on the calling thread.
    void refresh(const std::vector<ScanItem>& items, const RunningAppProbe* probe)
    {
        setRunning(runningOf(items, probe));
    }

    // Polite quits go through this quitter from now on: the application is asked through its
    // quit action or its windows before any SIGTERM. Without one, every process gets SIGTERM
    // through the manager. Force quits always go through the manager.
    void setQuitter(std::shared_ptr<const AppQuitting> quitter) { m_quitter = std::move(quitter); }

    // Asks every process of the application to end (or forces them) and verifies. The probe
    // and manager must outlive the call.
    QCoro::Task<> quit(ScanItem item, const RunningAppProbe* probe, ProcessManager& manager,
                       Strength strength);

signals:
    void runningChanged();
    void quittingChanged();
    void noteChanged();
    void recoveryChanged();

private:
    // Asks each process in turn, every one of them even when one refuses; the first failure's
    // sentence, or nothing.
    static QCoro::Task<std::optional<std::string>>
    ask(ProcessManager& manager, std::vector<ProcessTarget> targets, Strength strength);
    static QCoro::Task<std::optional<std::string>>
    askQuitter(std::shared_ptr<const AppQuitting> quitter, std::optional<std::string> applicationID,
               std::vector<ProcessTarget> targets);
    QCoro::Task<> settle(ScanItem item, QuitCoordinator::Report report);
    void setNote(std::optional<std::string> note, NoteTone tone = NoteTone::trouble);
    void forget(const std::string& itemID);

    std::shared_ptr<const AppQuitting> m_quitter;
    std::map<std::string, std::vector<std::int32_t>> m_running;
    std::optional<std::string> m_note;
    NoteTone m_noteTone = NoteTone::trouble;
    // Marks the items being quit and keeps the still-open offer.
    ProcessEnding<std::string> m_ending;
};

} // namespace varnelle
