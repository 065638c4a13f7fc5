#pragma once

#include "core/activity/ActivityStore.h"
#include "ui/scan/AdvancedLayerWidgets.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <list>
#include <memory>
#include <thread>
#include <vector>

namespace varnelle {

class AuthModel;

// The activity history page's state. Each load carries a generation and the account it was
// started for; a load that is no longer the latest, or that was for another account, is
// dropped, so a signed-out page never shows the previous account's records.
class ActivityHistoryModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { loading, signedOut, empty, loaded, error };
    static constexpr int limit = 100;

    ActivityHistoryModel(std::shared_ptr<ActivityStore> store, AuthModel* auth,
                         QObject* parent = nullptr);
    ~ActivityHistoryModel() override;

    Phase phase() const { return m_phase; }
    const QString& errorText() const { return m_errorText; }
    const std::vector<ActivityEvent>& events() const { return m_events; }
    const QString& filter() const { return m_filter; }
    std::vector<ActivityEvent> filteredEvents() const;
    std::vector<AdvancedFilter> filterOptions() const;
    std::int64_t reclaimed() const;

    void load();
    void setFilter(const QString& key);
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
    std::uint64_t m_generation = 0;
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::list<Worker> m_workers;
};

} // namespace varnelle
