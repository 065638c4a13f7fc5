#pragma once

#include "core/scan/Section.h"
#include "shell/AppServices.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace varnelle {

class AppEnvironment;
class AuroraBackground;
class ScreenFactories;
class SidebarColumn;

// The content of one main window: it makes the window's one AppEnvironment from the process's
// services and owns the window's one piece of navigation, the selected section. It lays out
// the sidebar and the page of the selected section, whose screen it builds anew from the
// screen table on every change of the selection.
class RootView : public QWidget {
    Q_OBJECT
public:
    // Height of the clear band that ends every page, so the docked orb never covers it.
    static constexpr int orbClearance = 127;

    RootView(AppServices services, const ScreenFactories& screens, QWidget* parent = nullptr);
    ~RootView() override;

    AppEnvironment& env() const { return *m_env; }
    SidebarColumn& sidebar() const { return *m_sidebar; }

    Section selection() const { return m_selection; }
    // Builds the section's screen anew, even when it is already shown.
    void setSelection(Section section);
    // The screen of the selected section.
    QWidget* currentScreen() const { return m_screen; }
    // The scroll area around the screen, or null for a page that arranges its own space.
    QWidget* pageScroller() const { return m_scroller; }

signals:
    void selectionChanged(varnelle::Section section);

private:
    void buildPage();

    AppEnvironment* m_env;
    const ScreenFactories& m_screens;
    Section m_selection = Section::halvorn;
    SidebarColumn* m_sidebar;
    QWidget* m_detail;
    QVBoxLayout* m_detailLayout;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_scroller;
    AuroraBackground* m_aurora;
};

} // namespace varnelle
