#pragma once

#include "shell/AppServices.h"

#include <QMainWindow>

namespace varnelle {

class AppEnvironment;

class RootView;
class ScreenFactories;

// One main window: the desktop's own title bar, the application's menus and the window
// shell as its content. The smallest size, 1000 × 680, fits a 1366 × 768 screen under a title
// bar and a desktop panel (88 points between them) and still holds the sidebar's twelve rows
// and its theme picker without scrolling; first shown at 1280 × 780.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize minimumContentSize{1000, 680};
    static constexpr QSize defaultSize{1280, 780};
    // The first size on a screen whose free area (less its panels) is `available`: the default,
    // or what of it fits under a title bar of up to `titleBarRoom`, never below the minimum.
    static constexpr int titleBarRoom = 44;
    static QSize firstSize(QSize available);

    MainWindow(AppServices services, const ScreenFactories& screens, QWidget* parent = nullptr);
    // A window working in an environment the caller keeps (see RootView).
    MainWindow(AppEnvironment& env, const ScreenFactories& screens, QWidget* parent = nullptr);

    RootView& root() const { return *m_root; }

signals:
    // Each time the window's content comes on screen.
    void contentShown();

protected:
    void showEvent(QShowEvent* event) override;
    // Tab from outside the content (the orb's dock lies over it) follows the content's order.
    bool focusNextPrevChild(bool next) override;

private:
    MainWindow(RootView* root, QWidget* parent);
    void buildMenus();

    RootView* m_root;
};

} // namespace varnelle
