#pragma once

#include "core/base/AppNotificationCenter.h"
#include "core/health/HealthScore.h"
#include "core/health/MeasuredScore.h"
#include "core/protection/ProtectionStore.h"
#include "core/settings/JsonDates.h"
#include "engine/services/ActivityTimer.h"
#include "platform/DesktopNotifications.h"

#include <QFuture>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

namespace varnelle {

// The background protection watch: every six hours (give or take an hour and a half) while
// the person has it on, it measures the health score, stores it, announces it inside the
// application and posts a desktop notification when the health has become worse than the
// last time it warned. The time of the last run is kept in the settings, so a restarted
// application keeps the rhythm instead of starting the six hours over.
//
// Lives on the main thread; the check itself runs on a worker.
class LinuxProtectionWatch : public QObject {
    Q_OBJECT
public:
    inline static constexpr std::string_view identifier = "com.brinmoor.varnelle.protection";
    inline static constexpr std::chrono::seconds interval{21'600};
    inline static constexpr std::chrono::seconds tolerance{5'400};
    inline static constexpr std::string_view lastRunKey = "varnelle.protectionWatch.lastRun";
    inline static constexpr std::string_view noticePrefix = "varnelle.protection.";

    enum class Execution { background, inCaller };

    struct Environment {
        std::shared_ptr<UserDefaults> defaults;
        // Blocks; throws when no score could be measured (stopped included).
        std::function<HealthScore(std::stop_token)> computeHealthScore;
        // Absent: nothing is shown, the rest of the check still runs.
        std::shared_ptr<platform::DesktopNotifications> notifications;
        // Absent: the application's default center.
        AppNotificationCenter* center = nullptr;
        std::function<Date()> now;
        // Absent: a coarse QTimer.
        std::shared_ptr<ActivityTimer> timer;
        Execution execution = Execution::background;
    };

    explicit LinuxProtectionWatch(Environment environment, QObject* parent = nullptr);
    // Stops a running check and waits for it.
    ~LinuxProtectionWatch() override;

    bool isEnabled() const;
    // Stores the switch; on starts the schedule, off stops it and forgets the last warning.
    void setEnabled(bool on);
    std::optional<MeasuredScore> lastMeasured() const;
    // Records a score measured elsewhere and announces it; never notifies.
    void publish(const HealthScore& score);
    bool notificationsAuthorized() const;

    // (Re)creates the one schedule; does not look at the switch.
    void start();
    bool isScheduled() const { return m_scheduled; }
    // A scheduled check is under way.
    bool isChecking() const { return m_running; }
    // One check, blocking: measure, store, announce, maybe notify, update the alert memory.
    void runCheck(std::stop_token stop = {});

private:
    void arm();
    void fire();
    void finished();
    void postNotice(HealthStatus status, std::int64_t score);

    Environment m_env;
    ProtectionStore m_store;
    bool m_scheduled = false;
    bool m_running = false;
    std::stop_source m_stop;
    QFuture<void> m_check;
};

} // namespace varnelle
