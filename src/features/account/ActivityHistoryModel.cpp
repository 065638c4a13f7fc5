#include "features/account/ActivityHistoryModel.h"

#include "core/base/Errors.h"
#include "core/base/WorkerPool.h"
#include "features/account/ActivityFilter.h"
#include "features/account/ActivitySummary.h"
#include "shell/AuthModel.h"
#include "shell/OwnedFuture.h"
#include "shell/WorkOutcome.h"

#include <QtConcurrent>

namespace varnelle {

ActivityHistoryModel::ActivityHistoryModel(std::shared_ptr<ActivityStore> store, AuthModel* auth,
                                           std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_auth(auth),
      m_mode(new SectionPageMode(Section::activity, std::move(defaults), this))
{
    connect(m_mode, &SectionPageMode::modeChanged, this, &ActivityHistoryModel::changed);
    if (m_auth)
        connect(m_auth, &AuthModel::userChanged, this, &ActivityHistoryModel::load);
}

ActivityHistoryModel::~ActivityHistoryModel()
{
    m_loadStop.request_stop();
}

std::optional<std::string> ActivityHistoryModel::userId() const
{
    if (!m_auth || !m_auth->currentUser())
        return std::nullopt;
    return m_auth->currentUser()->id;
}

QCoro::Task<> ActivityHistoryModel::load()
{
    const std::uint64_t generation = ++m_generation;
    m_loadStop.request_stop(); // an older load's records are no longer wanted
    if (m_auth && m_auth->isConfigured() && !m_auth->isSignedIn()) {
        m_phase = Phase::signedOut;
        m_events.clear();
        emit changed();
        co_return;
    }
    m_phase = Phase::loading;
    emit changed();
    if (!m_store) {
        m_phase = Phase::error;
        m_errorText = "The activity history isn't available in this copy of Varnelle.";
        emit changed();
        co_return;
    }
    m_loadStop = std::stop_source();
    const std::optional<std::string> forUser = userId();
    auto future = QtConcurrent::run(&workerPool(), [store = m_store,
                                                    stop = m_loadStop.get_token()] {
        return captureWork<std::vector<ActivityEvent>>([&] { return store->recent(limit, stop); });
    });
    auto outcome = co_await OwnedFuture(this, future);
    if (!outcome || outcome->cancelled || generation != m_generation || forUser != userId())
        co_return;
    if (outcome->value) {
        m_events = std::move(*outcome->value);
        ++m_eventsVersion;
        m_phase = m_events.empty() ? Phase::empty : Phase::loaded;
    } else {
        m_phase = Phase::error;
        m_errorText = QString::fromStdString(outcome->error);
    }
    emit changed();
}

std::vector<ActivityEvent> ActivityHistoryModel::filteredEvents() const
{
    return ActivityFilter::apply(m_filter, m_events);
}

std::vector<AdvancedFilter> ActivityHistoryModel::filterOptions() const
{
    return ActivityFilter::options(m_events);
}

std::int64_t ActivityHistoryModel::reclaimed() const
{
    return ActivitySummary::reclaimed(m_events);
}

void ActivityHistoryModel::showAdvanced()
{
    m_mode->setMode(PageMode::advanced);
}

void ActivityHistoryModel::openTile(ActivityType type)
{
    m_filter = QString::fromUtf8(rawValue(type).data(), qsizetype(rawValue(type).size()));
    m_pendingScroll = ActivitySummary::historyChapter;
    if (m_mode->mode() != PageMode::advanced)
        m_mode->setMode(PageMode::advanced); // tells the page through modeChanged
    else
        emit changed();
}

void ActivityHistoryModel::consumePendingScroll()
{
    m_pendingScroll.reset();
}

void ActivityHistoryModel::setHistorySource(HistorySource source)
{
    m_histories = std::move(source);
    historiesChanged();
}

void ActivityHistoryModel::historiesChanged()
{
    ++m_historiesVersion;
    emit changed();
}

ActivityTrendsInput ActivityHistoryModel::trendsInput() const
{
    ActivityTrendsInput input = m_histories ? m_histories() : ActivityTrendsInput{};
    input.events = m_events;
    return input;
}

void ActivityHistoryModel::setFilter(const QString& key)
{
    m_filter = key;
    emit changed();
}

void ActivityHistoryModel::signIn()
{
    if (m_auth)
        m_auth->presentSignIn();
}

} // namespace varnelle
