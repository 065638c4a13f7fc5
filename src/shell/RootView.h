#pragma once

#include "core/base/Section.h"
#include "shell/AppServices.h"
#include "shell/RootModal.h"
#include "ui/scan/OrbDock.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QSpacerItem;
class QVBoxLayout;

namespace varnelle {

class AppEnvironment;
class AuroraBackground;
class OrbOverlayHost;
class ScanOrbDock;
class SheetDialog;
class ScreenFactories;
class SidebarColumn;
class WindowJobs;

// The content of one main window: it works in one AppEnvironment (its own, made from the
// process's services, or one the application keeps across windows, so that results outlive a
// closed window) and owns the window's one piece of navigation, the selected section. It lays out
// the sidebar and the page of the selected section, whose screen it builds anew from the
// screen table on every change of the selection.
class RootView : public QWidget {
    Q_OBJECT
public:
    // Least height of the clear band that ends every page, so neither the docked orb nor its
    // caption ever covers the page. The dock is drawn inside the window and cannot hang below
    // its edge, so the band takes the dock's whole reach above that edge: this, the room the orb
    // keeps above the edge, and the lines of a long caption.
    static constexpr int orbClearance = static_cast<int>(OrbDockGeometry::heightAboveParent);

    RootView(AppServices services, const ScreenFactories& screens, QWidget* parent = nullptr);
    // Works in `env`, which the caller keeps and which outlives this view.
    RootView(AppEnvironment& env, const ScreenFactories& screens, QWidget* parent = nullptr);
    ~RootView() override;

    AppEnvironment& env() const { return *m_env; }
    // What this window's pages started; none once the window closed and its jobs ended.
    WindowJobs* jobs() const;
    SidebarColumn& sidebar() const { return *m_sidebar; }

    Section selection() const { return m_selection; }
    // Builds the section's screen anew, even when it is already shown.
    void setSelection(Section section);
    // The screen of the selected section.
    QWidget* currentScreen() const { return m_screen; }
    // The column the pages stand in, right of the sidebar.
    QWidget* pageColumn() const { return m_detail; }
    // The scroll area around the screen, or null for a page that arranges its own space.
    QWidget* pageScroller() const { return m_scroller; }

    // The window's one modal; a modal with another id replaces the one shown, the same id
    // changes nothing.
    const std::optional<RootModal>& modal() const { return m_modal; }
    void setModal(std::optional<RootModal> modal);
    QWidget* modalContent() const;

    // The start-up work each time the window's content comes on screen: the introduction on
    // first start, the stored start section, then a section a clicked notice handed over.
    void appeared();

    // A press of the scan orb: stop a busy run, run the page's intent, or ask the Halvorn page
    // for its guided scan.
    void orbTapped();
    ScanOrbDock* orbDock() const { return m_orbDock; }

    // The bar at the top announcing a newer release, while one is known.
    void setAvailableUpdate(std::optional<AppServices::UpdateNotice> update);
    QWidget* updateBar() const { return m_updateBar; }

    static constexpr std::string_view startSectionKey = "varnelle.startSection";

    // Every control Tab reaches, in the window's reading order: the sidebar's sections, the
    // page's header (search, the update bar), the page, the orb, then the sidebar's footer
    // (account, appearance). Within each part, the order its layouts place the controls in,
    // however late one was made.
    std::vector<QWidget*> tabStops() const;
    // Moves focus to the next (or previous) of tabStops(), as Tab and Shift+Tab do.
    bool moveFocus(bool next);
    // The page's first control Tab reaches, or the sidebar's row of the page while the page
    // has none yet.
    QWidget* pageEntry() const;

signals:
    void selectionChanged(varnelle::Section section);
    void modalChanged();

protected:
    // Tab and Shift+Tab follow tabStops(), wherever in the window focus is.
    bool focusNextPrevChild(bool next) override { return moveFocus(next); }

private:
    void buildPage();
    // Stands the orb on the column of the page shown.
    void standOrb();
    void observe();
    void syncRun();
    void showOrbDisplay();
    // Whether the page just shown opened with a scan that started with it.
    bool scanStartedWithPage(bool runWasScanning) const;
    void presentModal();
    // What happens when a sheet goes away: only for the modal that went.
    void modalWentAway(const RootModal& gone);
    // Which part of the window a widget lies in, in reading order.
    int tabPart(const QWidget* widget) const;

    AppEnvironment* m_env;
    const ScreenFactories& m_screens;
    Section m_selection = Section::halvorn;
    // What the orb shown last was doing, and whether a page is being shown now (its title
    // tells the reader what changed with it).
    OrbWork m_orbWork = OrbWork::none;
    bool m_pageChange = false;
    SidebarColumn* m_sidebar;
    QWidget* m_detail;
    QVBoxLayout* m_detailLayout;
    QSpacerItem* m_orbBand = nullptr;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_scroller;
    AuroraBackground* m_aurora;
    QPointer<WindowJobs> m_jobs;
    std::optional<RootModal> m_modal;
    QPointer<SheetDialog> m_sheet;
    QPointer<QWidget> m_updateBar;
    QVBoxLayout* m_outer = nullptr;
    ScanOrbDock* m_orbDock = nullptr;
    OrbOverlayHost* m_orbHost = nullptr;
};

} // namespace varnelle
