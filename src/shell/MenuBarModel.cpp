/*
 * Keeps what the tray shows: the last score, whether a check runs, and whether protection is on
 * without permission to notify. The score is read from the engine at construction, on refresh and
 * after each measurement notification. A check computes on a worker thread, then resumes on the
 * main thread to publish its result and read it back. The changed() signal tells the tray to
 * redraw.
 */
#include "shell/MenuBarModel.h"

#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/base/WorkerPool.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/capabilities/NoticePosting.h"
#include "core/protection/ProtectionWatch.h"
#include "core/protection/ProtectionWatching.h"
#include "core/settings/AppConfig.h"
#include "shell/OwnedFuture.h"

#include <QtConcurrent>

namespace varnelle {

// The cast reads m_engine, already filled because it is declared first, and gives null for an
// engine that does not watch protection; refreshes and checks then do nothing. m_engine keeps the
// object behind the raw pointer alive.
MenuBarModel::MenuBarModel(std::shared_ptr<MaintenanceEngine> engine,
                           std::shared_ptr<NoticePosting> notices, QObject* parent)
    : QObject(parent), m_engine(std::move(engine)), m_notices(std::move(notices)),
      m_watching(dynamic_cast<ProtectionWatching*>(m_engine.get()))
{
    if (m_watching)
        m_measured = m_watching->lastMeasuredScore();
    AppNotificationCenter::defaultCenter().observe(
        AppNotificationName::varnelleProtectionWatchDidMeasure, this,
        [this](const AppNotification&) {
            if (m_watching)
                m_measured = m_watching->lastMeasuredScore();
            emit changed();
        });
}

std::string MenuBarModel::symbolName() const
{
    if (!m_measured)
        return "shield";
    switch (m_measured->status) {
    case HealthStatus::healthy:
        return "checkmark.shield.fill";
    case HealthStatus::attention:
        return "exclamationmark.shield.fill";
    case HealthStatus::critical:
        return "xmark.shield.fill";
    }
    return "shield";
}

void MenuBarModel::refresh()
{
    if (!m_watching)
        return;
    m_measured = m_watching->lastMeasuredScore();
    m_isMuted = m_watching->isProtectionWatchEnabled() && !m_watching->notificationsAuthorized();
    emit changed();
}

MenuBarModel::~MenuBarModel()
{
    // The worker holds its own copies of the engine and the notices, so it can outlast the model;
    // the stop request also keeps it from posting a notice it has not reached yet.
    m_stop.request_stop();
}

QCoro::Task<> MenuBarModel::checkNow()
{
    if (m_isChecking || !m_watching)
        co_return;
    m_isChecking = true;
    emit changed();
    auto future = QtConcurrent::run(
        &workerPool(),
        [engine = m_engine, notices = m_notices,
         stop = m_stop.get_token()]() -> std::optional<HealthScore> {
            std::optional<HealthScore> score;
            try {
                score = engine->computeHealthScore(stop);
            } catch (...) {
                // a failed check keeps the last score
            }
            // The menu has closed by now: the outcome is told where the person looks. The bus
            // call blocks, so it is made here, on the worker (the client is thread-safe).
            if (notices && !stop.stop_requested() && notices->isAvailable()) {
                DesktopNotice notice;
                notice.identifier = "varnelle.healthCheck";
                notice.title = "Health check";
                notice.body = score ? ProtectionWatch::menuBarSummary(score->value, score->status)
                                    : "Varnelle couldn't check your " +
                                          std::string(AppConfig::deviceNoun) +
                                          "'s health — please try again.";
                notice.userInfo = AppNotificationName::openSectionUserInfo(Section::halvorn);
                notices->post(notice);
            }
            return score;
        });
    const auto score = co_await OwnedFuture(this, future);
    // Two layers of optional: the outer is empty when the model went during the wait, and no
    // member may be touched then; the inner is empty when the check failed.
    if (!score)
        co_return;
    if (*score)
        m_watching->publish(**score); // announces the new measurement to every observer
    // After a failed check this reads the earlier score again. The flag falls before changed(), so
    // a menu rebuilt by that signal offers the check again.
    m_measured = m_watching->lastMeasuredScore();
    m_isChecking = false;
    emit changed();
}

} // namespace varnelle
