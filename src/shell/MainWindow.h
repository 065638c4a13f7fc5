#pragma once

#include "shell/AppServices.h"

#include <QMainWindow>
#include <QTimer>

#include <string_view>

namespace varnelle {

class AppEnvironment;

class RootView;
class ScreenFactories;

// One main window: the desktop's own title bar, the application's menus and the window
// shell as its content. The smallest size, 1000 × 680, fits a 1366 × 768 screen under a title
// bar and a desktop panel (88 points between them) and still holds the sidebar's twelve rows
// and its theme picker without scrolling; first shown at 1280 × 780. On a screen whose free
// area is smaller than that (a small screen, or a large scale), the window can still be made
// smaller than that area: in each direction the free area cannot hold, the smallest size is the
// compact one (760 × 480, or the free area where that is smaller still), and the pages and the
// sidebar scroll.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize minimumContentSize{1000, 680};
    static constexpr QSize compactContentSize{760, 480};
    static constexpr QSize defaultSize{1280, 780};
    // The first size on a screen whose free area (less its panels) is `available`: the default,
    // or what of it fits under a title bar of up to `titleBarRoom`, never below the smallest
    // size on that screen.
    static constexpr int titleBarRoom = 44;
    static QSize firstSize(QSize available);
    // The smallest size on a screen whose free area is `available`, for a window whose frame
    // takes `frame` around it.
    static QSize minimumSizeOn(QSize available, QMargins frame);
    // Where the window's size and maximised state are kept across a close and a restart.
    static constexpr std::string_view stateKey = "varnelle.window";

    MainWindow(AppServices services, const ScreenFactories& screens, QWidget* parent = nullptr);
    // A window working in an environment the caller keeps (see RootView).
    MainWindow(AppEnvironment& env, const ScreenFactories& screens, QWidget* parent = nullptr);

    RootView& root() const { return *m_root; }
    // Brings the window back in front (a second start, the tray): a minimised window comes back
    // in the state it had before, maximised or full screen as it was.
    void bringForward();

signals:
    // Each time the window's content comes on screen.
    void contentShown();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Tab from outside the content (the orb's dock lies over it) follows the content's order.
    bool focusNextPrevChild(bool next) override;

private:
    MainWindow(RootView* root, QWidget* parent);
    void buildMenus();
    // Bounds the smallest size by the screen the window is on, now and whenever the window
    // moves to another screen or that screen's free area or scale changes.
    void followScreen();
    void fitMinimumToScreen();
    // Comes back at the size and state the person left the window in, within this screen.
    void restoreWindowState(QSize available);
    void keepWindowState();

    RootView* m_root;
    QMetaObject::Connection m_screenArea;
    QMetaObject::Connection m_screenScale;
    bool m_followsScreen = false;
    // Maximised or full screen, as last shown: a minimised window may forget it.
    Qt::WindowStates m_shownState = Qt::WindowNoState;
    // Gathers a drag's many resizes into one write.
    QTimer* m_saveTimer;
    bool m_restored = false;
};

} // namespace varnelle
