#pragma once

#include "core/scan/ScanCategory.h"
#include "core/scan/ScanItem.h"
#include "shell/WindowJobs.h"
#include "ui/scan/OrbModel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnelle {

class AccessRequestFlow;
class AppEnvironment;
class SectionPageMode;
class SectionFindingsModel;

// The state of the disk map page: the root scan of the home folder, the folders drilled into
// and the choices of the advanced layer. Every drill carries a generation: going Home, to a
// breadcrumb level or rescanning invalidates the drills still running, so a late answer never
// lands on another level. Main thread only; the engine's work runs on workers.
class DuskmapModel : public QObject {
    Q_OBJECT
public:
    struct DrillLevel {
        std::string name;
        std::string path;
        std::vector<ScanCategory> categories;
        bool operator==(const DrillLevel&) const = default;
    };

    // What fills the page below the header and the breadcrumb, first rule that applies.
    struct Content {
        enum class Kind {
            progress,   // text: "Mapping …"
            drillError, // title, message; "OK" dismisses
            layer,      // the simple or advanced layer of `categories`
            levelEmpty, // title, message
            scanError,  // title, message; "Try again" rescans
            accessNeeded,
            rootEmpty, // title, message
            unavailable,
        };
        Kind kind = Kind::progress;
        std::string title;
        std::string message;
        bool operator==(const Content&) const = default;
    };

    DuskmapModel(AppEnvironment& env, QObject* parent = nullptr);
    ~DuskmapModel() override;

    SectionFindingsModel& scan() const { return *m_scan; }
    SectionPageMode& mode() const { return *m_mode; }
    AccessRequestFlow& access() const { return *m_access; }
    bool supportsDrillDown() const;

    const std::vector<DrillLevel>& stack() const { return m_stack; }
    const std::optional<std::string>& loadingName() const { return m_loadingName; }
    const std::optional<std::string>& drillError() const { return m_drillError; }
    const std::string& filter() const { return m_filter; }
    const std::string& sort() const { return m_sort; }
    const std::optional<std::string>& pendingScrollTarget() const { return m_pendingScroll; }

    Content content() const;
    // The categories of the level in view: the last drill level, else the root results.
    const std::vector<ScanCategory>* levelCategories() const;
    // The drilled-in folder's name; absent at the root.
    std::optional<std::string> levelName() const;
    std::int64_t measuredBytes() const;
    bool hasRescan() const; // the header's "Rescan" button, only with root results
    OrbIntent orbIntent();

    // The page is shown: looks for missing access, and scans from idle when nothing is missing.
    void appear();
    // Leaves every folder and scans the home folder again.
    void rescan();
    // Asks for missing access (the rescan follows the grant), or rescans when nothing is missing.
    void requestAccess();
    // Opens a folder as a new level. Callers check that it is a folder and drill-down exists.
    void drill(const ScanItem& item);
    // The orb's Stop: ends the mapping of the home folder, or the opening of a folder (whose
    // level then stays the one before it), and nothing else.
    void stopScan();
    void stopDrill();
    bool isStoppingScan() const { return m_scanStopRequested; }
    // The home folder or a folder is being mapped.
    bool isMapping() const;
    // The mapping as the window's job tells it, and its Stop (the map's and a folder's).
    JobReading jobReading() const;
    void stopMapping();
    void goHome();
    // Keeps levels 0…index; the tapped level becomes the one in view.
    void goToLevel(std::size_t index);
    // One level up (Home from the first level); false at Home, where nothing changes.
    bool goUp();
    void dismissDrillError();

    void setFilter(const std::string& key);
    void setSort(const std::string& key);
    // A simple-layer tile: every item shown, the advanced layer, and its row brought into view.
    void openInAdvanced(const std::string& itemId);
    // The advanced layer scrolled to the target (or found no row): it is cleared either way.
    void consumePendingScroll();

signals:
    void changed();

private:
    void invalidateDrills();
    void startScan();
    QCoro::Task<> openLevel(ScanItem item);

    AppEnvironment& m_env;
    SectionFindingsModel* m_scan;
    SectionPageMode* m_mode;
    AccessRequestFlow* m_access;
    std::vector<DrillLevel> m_stack;
    std::optional<std::string> m_loadingName;
    std::optional<std::string> m_drillError;
    std::string m_filter = "all";
    std::string m_sort = "size";
    std::optional<std::string> m_pendingScroll;
    std::uint64_t m_drillGeneration = 0;
    // The drill that runs now; requested when a newer level, Home or the page's going
    // invalidates it.
    std::stop_source m_drillStop;
    // The person stopped the root scan, which has not ended yet.
    bool m_scanStopRequested = false;
};

} // namespace varnelle
