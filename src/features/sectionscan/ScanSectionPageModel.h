#pragma once

#include "features/sectionscan/SectionResults.h"
#include "shell/SectionFindingsModel.h"
#include "shell/WindowJobs.h"
#include "ui/scan/OrbModel.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnelle {

class AccessRequestFlow;
class AppEnvironment;
class AppLaunchWatching;
class AppQuitting;
class RunningAppsModel;
class SectionPageMode;

// The state of one section's scan page (cleanup, protection, applications, clutter, cloud
// cleanup) apart from its widgets: the scan and its selection, the live feed, the access
// flow, the road from the selection through the review to the Trash, the advanced layer's
// filter and order, and the orb's intent. The widgets draw it and send it intents; nothing
// here knows a widget. Main thread only.
class ScanSectionPageModel : public QObject {
    Q_OBJECT
public:
    // What the page's content column shows right now.
    enum class Content {
        scanning,
        simple,
        advanced,
        error,
        cloudStart,
        accessNeeded,
        waiting,
        empty,
        unavailable
    };

    ScanSectionPageModel(Section section, AppEnvironment& env, QString cleanVerb,
                         QObject* parent = nullptr);
    ~ScanSectionPageModel() override;

    Section section() const { return m_scan->section(); }
    SectionFindingsModel& scan() const { return *m_scan; }
    // The road of this page's cleans, which its view observes: the review sheet shows while it
    // is in review, and the orb offers its Stop while it runs.
    CleanFlow& cleanFlow() const { return m_scan->cleanFlow(); }
    AccessRequestFlow& access() const { return *m_access; }
    RunningAppsModel& runningApps() const { return *m_runningApps; }
    SectionPageMode& pageMode() const { return *m_pageMode; }
    AppEnvironment& env() const { return m_env; }
    const LiveScanFeed& feed() const { return m_feed; }
    const QString& cleanVerb() const { return m_cleanVerb; }

    // Quits an application before it is uninstalled through this polite quitter.
    void setQuitter(std::shared_ptr<const AppQuitting> quitter);

    // The page came on screen: running apps refreshed, the live feed attached, the access
    // re-read and, when idle with nothing missing, the first scan (never for cloud cleanup,
    // which waits for its start card). A page that holds results is not rescanned.
    void appeared();
    void disappeared();
    // The section's clean as the window's job tells it, and its Stop.
    JobReading jobReading() const;
    void stopClean();
    // A program started or quit while the page is shown: which listed applications run is
    // read again, so the Quit and Uninstall controls follow what is open.
    void applicationsLaunchedOrQuit();
    // Watches for programs starting and quitting while the applications page is shown.
    AppLaunchWatching* launches() const { return m_launches; }
    // Applies one event to the live feed (the sink hands events here on the main thread).
    void apply(const ScanEvent& event);

    Content content() const;
    const std::vector<ScanCategory>* results() const;

    // Actions.
    void rescan();
    void stopScan();
    void requestSectionAccess();
    void startCloudCleanupScan();
    void resolvePhotosAccess();
    // The person came back to the application: rescans when Photos was granted meanwhile and
    // the results miss what needed it.
    void applicationBecameActive();
    // The banner's sentence (a clean's failures or stop) until the person dismisses it.
    std::optional<std::string> shownError() const;
    void dismissError();
    // What the last clean did and where it went ("Moved to Trash: 3 items, 414.2 MB. …"),
    // from its end until the next scan or until the person dismisses it; none for a clean that
    // failed or stopped, whose banner says so.
    const std::optional<std::string>& cleanOutcome() const { return m_outcome; }
    void dismissOutcome();
    static std::string outcomeText(const CleanupResult& result);

    // The selection goes to the clean flow's review; the items the person confirms there are
    // cleaned unless a clean already runs.
    void attemptClean();
    // A clean that reclaimed space without error or stop; cleared when the overlay goes.
    const std::optional<CleanupResult>& celebrationResult() const { return m_celebration; }
    void dismissCelebration();

    // The search text of the biggest-apps card; the advanced layer does not filter by it.
    const QString& appSearch() const { return m_appSearch; }
    void setAppSearch(const QString& text);

    // One application becomes the whole selection and goes to the review.
    void uninstall(const ScanItem& app);
    // A Quit pressed: the question comes first, as wherever an app is quit. Ignored when no
    // quit can be made, or while this app's quit runs.
    void requestQuit(const ScanItem& app);
    // The app whose question is on screen.
    const std::optional<ScanItem>& pendingQuit() const { return m_pendingQuit; }
    // The question answered: quits the app, or drops it.
    void confirmQuit();
    void cancelQuit();
    // Asks the app to quit now and verifies that it went.
    void quit(const ScanItem& app);
    bool canQuitHere() const;
    // Why a quit offered here would always be refused (Varnelle running as root), or none.
    std::optional<QString> quitRefusal() const;

    // The advanced layer.
    const std::string& filter() const { return m_filter; }
    const std::string& sort() const { return m_sort; }
    void setFilter(const std::string& filter);
    void setSort(const std::string& sort);
    std::vector<ScanCategory> visibleCategories() const;
    void selectAllVisible();
    bool shortcutsLive() const;
    // Switches to the advanced layer at a category (a tile, the apps card's button).
    void openChapter(const std::optional<std::string>& categoryId);
    const std::optional<std::string>& pendingScrollTarget() const { return m_pendingScroll; }
    // The layer took the target (scrolled, or found no such card).
    void consumePendingScroll() { m_pendingScroll.reset(); }

    OrbIntent orbIntent() const;

signals:
    void changed();
    void feedChanged();
    // The question before a quit should open for pendingQuit().
    void quitConfirmationRequested();
    void celebrationChanged();
    void scrollRequested();
    void appSearchChanged();

private:
    void refreshAccess();
    void refreshRunningApps();
    // Reads which listed applications run on a worker, again while asked meanwhile.
    QCoro::Task<> readRunningApps();
    void startScan();
    void onScanChanged();
    // The celebration and the outcome sentence of the clean that just ended.
    void onCleanFinished();

    AppEnvironment& m_env;
    QString m_cleanVerb;
    SectionFindingsModel* m_scan;
    AccessRequestFlow* m_access;
    RunningAppsModel* m_runningApps;
    SectionPageMode* m_pageMode;
    AppLaunchWatching* m_launches = nullptr;
    bool m_readingRunning = false;
    bool m_readRunningAgain = false;
    QString m_appSearch;
    LiveScanFeed m_feed;
    bool m_wantsSink = false;
    std::optional<std::string> m_dismissedError;
    std::optional<CleanupResult> m_celebration;
    std::optional<std::string> m_outcome;
    std::string m_filter = "all";
    std::string m_sort = "size";
    std::optional<std::string> m_pendingScroll;
    std::optional<ScanItem> m_pendingQuit;
};

} // namespace varnelle
