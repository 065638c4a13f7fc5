#pragma once

#include "core/activity/ActivityStore.h"
#include "features/account/ActivityTrendsContent.h"
#include "ui/page/AdvancedFilter.h"
#include "ui/page/SectionPageMode.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace varnelle {

class AuthModel;
class UserDefaults;

// The activity history page's state. Each load carries a generation and the account it was
// started for; a load that is no longer the latest, or that was for another account, is
// dropped, so a signed-out page never shows the previous account's records.
class ActivityHistoryModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { loading, signedOut, empty, loaded, error };
    static constexpr int limit = 100;

    // The page's layer is kept in `defaults`.
    ActivityHistoryModel(std::shared_ptr<ActivityStore> store, AuthModel* auth,
                         std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);
    ~ActivityHistoryModel() override;

    Phase phase() const { return m_phase; }
    const QString& errorText() const { return m_errorText; }
    const std::vector<ActivityEvent>& events() const { return m_events; }
    // Counts the loads that brought records, so a page knows when to redraw them.
    std::uint64_t eventsVersion() const { return m_eventsVersion; }
    const QString& filter() const { return m_filter; }
    std::vector<ActivityEvent> filteredEvents() const;
    std::vector<AdvancedFilter> filterOptions() const;
    std::int64_t reclaimed() const;

    // Reads the records again; a load still running is stopped and its records dropped.
    QCoro::Task<> load();
    void setFilter(const QString& key);

    // The page's layer, stored per section.
    SectionPageMode& mode() const { return *m_mode; }
    void showAdvanced();
    // A chapter tile: its type's records in the advanced layer, scrolled to the history.
    void openTile(ActivityType type);
    // The chapter to bring into view once the advanced layer is on screen.
    const std::optional<QString>& pendingScrollTarget() const { return m_pendingScroll; }
    void consumePendingScroll();

    // The health-score and free-space histories the trend cards chart beside the records;
    // the source fills everything but the records. Without one the histories are empty.
    using HistorySource = std::function<ActivityTrendsInput()>;
    void setHistorySource(HistorySource source);
    // The histories behind the source changed: the trend cards redraw.
    void historiesChanged();
    std::uint64_t historiesVersion() const { return m_historiesVersion; }
    ActivityTrendsInput trendsInput() const;
    // The signed-out card's button.
    void signIn();

signals:
    void changed();

private:
    std::optional<std::string> userId() const;

    std::shared_ptr<ActivityStore> m_store;
    AuthModel* m_auth;
    Phase m_phase = Phase::loading;
    QString m_errorText;
    std::vector<ActivityEvent> m_events;
    QString m_filter = "all";
    SectionPageMode* m_mode;
    std::optional<QString> m_pendingScroll;
    HistorySource m_histories;
    std::uint64_t m_generation = 0;
    std::uint64_t m_eventsVersion = 0;
    std::uint64_t m_historiesVersion = 0;
    // The load that runs now.
    std::stop_source m_loadStop;
};

} // namespace varnelle
