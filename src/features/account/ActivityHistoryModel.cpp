#include "features/account/ActivityHistoryModel.h"

#include "core/base/Errors.h"
#include "features/account/ActivityFilter.h"
#include "features/account/ActivitySummary.h"
#include "shell/AuthModel.h"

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
    for (Worker& worker : m_workers)
        worker.thread.request_stop();
}

std::optional<std::string> ActivityHistoryModel::userId() const
{
    if (!m_auth || !m_auth->currentUser())
        return std::nullopt;
    return m_auth->currentUser()->id;
}

void ActivityHistoryModel::load()
{
    const std::uint64_t generation = ++m_generation;
    if (m_auth && m_auth->isConfigured() && !m_auth->isSignedIn()) {
        m_phase = Phase::signedOut;
        m_events.clear();
        emit changed();
        return;
    }
    m_phase = Phase::loading;
    emit changed();
    if (!m_store) {
        m_phase = Phase::error;
        m_errorText = "The activity history isn't available in this copy of Varnelle.";
        emit changed();
        return;
    }
    m_workers.remove_if([](const Worker& w) { return w.done->load(); });
    const std::optional<std::string> forUser = userId();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ActivityStore> store = m_store;
    std::jthread thread([this, store, generation, forUser, finished](std::stop_token stop) {
        std::vector<ActivityEvent> events;
        std::optional<QString> error;
        bool cancelled = false;
        try {
            events = store->recent(limit, stop);
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        }
        if (!cancelled)
            QMetaObject::invokeMethod(
                this,
                [this, events = std::move(events), error, generation, forUser]() mutable {
                    if (generation != m_generation || forUser != userId())
                        return;
                    if (error) {
                        m_phase = Phase::error;
                        m_errorText = *error;
                    } else {
                        m_events = std::move(events);
                        ++m_eventsVersion;
                        m_phase = m_events.empty() ? Phase::empty : Phase::loaded;
                    }
                    emit changed();
                },
                Qt::QueuedConnection);
        finished->store(true);
    });
    m_workers.push_back(Worker{finished, std::move(thread)});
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
