#pragma once

#include "features/network/NetworkMonitorModel.h"
#include "ui/scan/OrbModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

#include <optional>
#include <set>
#include <string>

class QVBoxLayout;

namespace varnelle {

class AppEnvironment;
class GlassChip;
class OrbIntentPublisher;
class OrbIntentStore;
class SectionPageMode;
class UserDefaults;
class NetworkRateHistory;
class ThemedText;

// The network page: header with the live and refresh controls, the tab bar, the banner, and
// the body of the chosen tab. It draws its model and sends it intents; every stop passes
// through a confirmation first.
class NetworkView : public QWidget {
    Q_OBJECT
public:
    NetworkView(NetworkMonitorModel::Dependencies deps, NetworkRateHistory* history,
                OrbIntentStore* intents = nullptr, std::shared_ptr<UserDefaults> defaults = nullptr,
                QWidget* parent = nullptr);
    static NetworkView* make(AppEnvironment& env, QWidget* parent);
    ~NetworkView() override;

    NetworkMonitorModel& model() { return *m_model; }
    const std::string& filter() const { return m_filter; }
    void setFilter(std::string filter);
    void setSort(std::string sort);
    std::vector<NetworkAppUsage> visibleApps() const;

    // Intents of the rows and the selection bar; each opens its confirmation.
    void requestStop(const NetworkProcessUsage& process);
    void requestBatchStop();
    void requestForceFailures();
    void openApp(const NetworkAppUsage& app);
    // The open confirmation, for tests and screenshots; null when none is open.
    QMessageBox* openDialog() const { return m_dialog; }

    SectionPageMode& pageMode() { return *m_mode; }
    // The simple layer's verdict: who uses the most now, or what the connection does.
    static QString simpleHeadline(const NetworkSnapshot& snapshot);
    static QString simpleSupport(const NetworkSnapshot& snapshot);

    // What the scan orb offers for the model's phase.
    static OrbIntent orbIntent(NetworkMonitorModel& model);

    static QString stopTitle(const std::optional<NetworkProcessUsage>& process);
    static QString stopMessage(const std::optional<NetworkProcessUsage>& process);
    static QString batchTitle(std::size_t count);
    // Names the picks the filter hides, so nobody stops what they cannot see unawares.
    static QString batchMessage(const std::vector<std::string>& hiddenNames);
    static QString forceTitle(std::size_t count);
    static QString forceMessage(const std::vector<NetworkAppUsage>& failures);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void syncChrome();
    void showRecoveryIfAny();
    QWidget* buildContent();
    QWidget* buildOverview(const NetworkSnapshot& snapshot);
    QWidget* buildByApp(const NetworkSnapshot& snapshot);
    QWidget* buildProcesses(const NetworkSnapshot& snapshot);
    QWidget* buildHeatmap(const NetworkSnapshot& snapshot);
    QWidget* buildLive(const NetworkSnapshot& snapshot);
    QWidget* buildSimple(const NetworkSnapshot& snapshot);
    QWidget* buildFilterRow(const NetworkSnapshot& snapshot);
    QMessageBox* confirm(const QString& title, const QString& message);

    NetworkMonitorModel* m_model;
    QPointer<NetworkRateHistory> m_history;
    QVBoxLayout* m_column = nullptr;
    GlassChip* m_liveChip = nullptr;
    QWidget* m_tabBar = nullptr;
    QWidget* m_filterRow = nullptr;
    QWidget* m_banner = nullptr;
    ThemedText* m_bannerText = nullptr;
    QWidget* m_content = nullptr;
    QPointer<QMessageBox> m_dialog;
    OrbIntentPublisher* m_orb = nullptr;
    SectionPageMode* m_mode = nullptr;
    std::string m_shownRecoveryID;
    std::string m_filter = "all";
    std::string m_sort = "total";
    std::set<std::string> m_expanded;
    bool m_rebuildQueued = false;
};

} // namespace varnelle
