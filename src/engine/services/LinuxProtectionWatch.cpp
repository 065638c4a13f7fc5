/*
 * Keeps a repeating health check going on a timer that is armed anew after each check. arm() works
 * out the wait from the stored last run, fire() decides whether the check is really due and hands
 * runCheck() to a worker, and finished() is queued back to the object's thread to arm the next
 * round. The running and scheduled flags are changed only on that thread.
 */
#include "engine/services/LinuxProtectionWatch.h"

#include "core/base/AppNotificationName.h"
#include "core/base/WorkerPool.h"
#include "core/protection/ProtectionWatch.h"

#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>

namespace varnelle {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

} // namespace

// m_store is built from m_env.defaults, so m_env has to stay declared before m_store in the class.
LinuxProtectionWatch::LinuxProtectionWatch(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_store(m_env.defaults)
{
    if (!m_env.now)
        m_env.now = [] { return std::chrono::system_clock::now(); };
    if (!m_env.timer)
        m_env.timer = std::make_shared<QtActivityTimer>();
    if (!m_env.center)
        m_env.center = &AppNotificationCenter::defaultCenter();
}

LinuxProtectionWatch::~LinuxProtectionWatch()
{
    // The worker calls runCheck() through a plain pointer to this object, so the members must
    // outlive it: no new check may start, the running one is asked to stop, then waited for.
    m_env.timer->disarm();
    m_stop.request_stop();
    m_check.waitForFinished();
}

bool LinuxProtectionWatch::isEnabled() const
{
    return m_store.isWatchEnabled();
}

std::optional<MeasuredScore> LinuxProtectionWatch::lastMeasured() const
{
    return m_store.lastMeasured();
}

bool LinuxProtectionWatch::notificationsAuthorized() const
{
    // The desktop has no per-application permission: notices show when a server runs.
    return m_env.notifications && m_env.notifications->isAvailable();
}

void LinuxProtectionWatch::setEnabled(bool on)
{
    m_store.setWatchEnabled(on);
    if (!on) {
        m_env.timer->disarm();
        // A check already under way still ends in finished(), which sees this flag and leaves the
        // timer unarmed.
        m_scheduled = false;
        m_store.clearAlertMemory();
        return;
    }
    start();
}

void LinuxProtectionWatch::start()
{
    m_env.timer->disarm();
    m_scheduled = true;
    arm();
}

void LinuxProtectionWatch::arm()
{
    const auto now = m_env.now();
    // With a last run two hours ago the wait is four hours; with one five hours ago the hour left
    // is within the tolerance, so the wait is zero.
    const auto lastRun = m_env.defaults->date(lastRunKey);
    // Never run before; or a last run in the future (the clock was set back): start afresh.
    const auto due = lastRun && *lastRun <= now ? *lastRun + interval : now + interval;
    // Without this stamp, each restart before the first check would put that check off by another
    // full interval.
    if (!lastRun || *lastRun > now)
        m_env.defaults->setDate(lastRunKey, now);
    // Within the tolerance of its time the run goes now rather than waiting for the minute.
    const auto wait =
        due - tolerance <= now ? milliseconds(0) : duration_cast<milliseconds>(due - now);
    m_env.timer->arm(wait, [this] { fire(); });
}

void LinuxProtectionWatch::fire()
{
    // start() may arm the timer while a check runs; that wake-up is dropped because finished()
    // arms again.
    if (!m_scheduled || m_running)
        return;
    const auto now = m_env.now();
    const auto lastRun = m_env.defaults->date(lastRunKey);
    if (lastRun && *lastRun <= now && *lastRun + interval - tolerance > now) {
        arm(); // woken early (a capped timer): wait for the rest
        return;
    }
    m_running = true;
    // Stamped before measuring, so a failed check also waits for the next interval; an old stamp
    // would make finished() arm with no wait, over and over.
    m_env.defaults->setDate(lastRunKey, now);
    if (m_env.execution == Execution::inCaller) {
        runCheck(m_stop.get_token());
        finished();
        return;
    }
    // The queued call can arrive after the object is gone, hence the guarded pointer.
    QPointer<LinuxProtectionWatch> self(this);
    m_check = QtConcurrent::run(&workerPool(), [this, self, stop = m_stop.get_token()] {
        runCheck(stop);
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->finished();
            },
            Qt::QueuedConnection);
    });
}

void LinuxProtectionWatch::finished()
{
    m_running = false;
    if (m_scheduled)
        arm();
}

void LinuxProtectionWatch::runCheck(std::stop_token stop)
{
    // start() does not look at the switch, so a scheduled check can get here with the watch off.
    if (!m_store.isWatchEnabled())
        return;
    HealthScore score;
    try {
        score = m_env.computeHealthScore(stop);
    } catch (const std::exception&) {
        // The stored score and the alert memory stay as they were.
        return; // a failed or stopped measurement is skipped silently
    }
    m_store.setLastMeasured(MeasuredScore::from(score));
    m_env.center->post(AppNotificationName::varnelleProtectionWatchDidMeasure);
    const auto previous = m_store.lastAlerted();
    if (ProtectionWatch::shouldNotify(previous, score.status))
        postNotice(score.status, score.value);
    // Updated after every measured check, with or without a notice, from the status read before
    // it.
    m_store.setLastAlerted(ProtectionWatch::nextAlertedStatus(previous, score.status));
}

void LinuxProtectionWatch::publish(const HealthScore& score)
{
    // The last run and the alert memory are left alone, so the schedule and the next warning do
    // not change.
    m_store.setLastMeasured(MeasuredScore::from(score));
    m_env.center->post(AppNotificationName::varnelleProtectionWatchDidMeasure);
}

void LinuxProtectionWatch::postNotice(HealthStatus status, std::int64_t score)
{
    if (!m_env.notifications)
        return;
    platform::DesktopNotice notice;
    // Notices for the same status share one identifier, whatever the score.
    notice.identifier = std::string(noticePrefix) + std::string(rawValue(status));
    notice.title = ProtectionWatch::title(status);
    notice.body = ProtectionWatch::body(status, score);
    m_env.notifications->post(notice);
}

} // namespace varnelle
