#include "shell/MainWindow.h"

#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/settings/UserDefaults.h"
#include "shell/AppEnvironment.h"
#include "shell/RootView.h"
#include "shell/ScanRunModel.h"
#include "shell/WindowJobs.h"
#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/FocusIndicator.h"
#include "ui/theme/ThemeController.h"
#include "ui/theme/ThemeHost.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <algorithm>

namespace varnelle {

namespace {

// The menu bar watches its window's events for the Alt key. It asks its style about that for
// every event, and a styled menu bar's style looks the question up in its sheet: each frame of
// an animation anywhere in the window would pay for that. The events it watches are input,
// focus, activation and moves in the widget tree; the ones that come with every frame are not.
class WindowMenuBar : public QMenuBar {
public:
    using QMenuBar::QMenuBar;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::UpdateRequest:
        case QEvent::Paint:
        case QEvent::Timer:
        case QEvent::MetaCall:
        case QEvent::LayoutRequest:
            return false;
        default:
            return QMenuBar::eventFilter(watched, event);
        }
    }
};

} // namespace

MainWindow::MainWindow(AppServices services, const ScreenFactories& screens, QWidget* parent)
    : MainWindow(new RootView(std::move(services), screens), parent)
{
}

MainWindow::MainWindow(AppEnvironment& env, const ScreenFactories& screens, QWidget* parent)
    : MainWindow(new RootView(env, screens), parent)
{
}

MainWindow::MainWindow(RootView* root, QWidget* parent)
    : QMainWindow(parent), m_root(root), m_saveTimer(new QTimer(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("varnelle.main"));
    setWindowTitle(QStringLiteral("Varnelle"));
    setCentralWidget(m_root);
    const QScreen* screen = QGuiApplication::primaryScreen();
    setMinimumSize(
        screen ? minimumSizeOn(screen->availableGeometry().size(), QMargins(0, titleBarRoom, 0, 0))
               : minimumContentSize);
    resize(screen ? firstSize(screen->availableGeometry().size()) : defaultSize);
    if (screen)
        restoreWindowState(screen->availableGeometry().size());
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(400);
    connect(m_saveTimer, &QTimer::timeout, this, &MainWindow::keepWindowState);
    // Quitting from the menu or the tray closes no window: the state is kept on the way out.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::keepWindowState);
    setMenuBar(new WindowMenuBar(this));
    buildMenus();

    ThemeController* theme = m_root->env().themeController();
    ThemeHost* host =
        ThemeHost::install(this, theme ? theme->currentColors() : ThemeColors::dark());
    // Every widget of the window, its sheets included, reads the application's preferences and
    // shows the application's focus ring; a window made without them (a test's) keeps its own.
    if (AccessibilityPreferences* preferences = m_root->env().accessibilityPreferences())
        host->setAccessibility(preferences);
    FocusIndicator* focus = m_root->env().focusIndicator();
    host->setFocusIndicator(focus ? focus : new FocusIndicator(this));
    const auto restyle = [this, host] {
        const ThemeColors& c = host->colors();
        menuBar()->setStyleSheet(
            QStringLiteral("QMenuBar { background: %1; color: %2; }"
                           "QMenuBar::item:selected { background: %3; }")
                .arg(c.panel.name(), c.fg.name(), c.accentSoft.name(QColor::HexArgb)));
    };
    restyle();
    connect(host, &ThemeHost::colorsChanged, this, restyle);
    if (theme)
        connect(theme, &ThemeController::colorsChanged, host,
                [host, theme] { host->setColors(theme->currentColors()); });
}

void MainWindow::buildMenus()
{
    AppNotificationCenter& center = m_root->env().center();
    const auto poster = [&center](std::string_view name) {
        return [&center, name] { center.post(name); };
    };

    // The application offers no File › New: there is nothing to make.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* closeWindow = file->addAction(QStringLiteral("Close Window"));
    closeWindow->setShortcut(QKeySequence::Close);
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    QAction* quit = file->addAction(QStringLiteral("Quit Varnelle"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::quit);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* find = view->addAction(QStringLiteral("Find Anything…"));
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    find->setObjectName(QStringLiteral("findAnything"));
    connect(find, &QAction::triggered, this, poster(AppNotificationName::varnelleCommandPalette));

    QMenu* maintenance = menuBar()->addMenu(QStringLiteral("&Maintenance"));
    QAction* run = maintenance->addAction(QStringLiteral("Run Halvorn Scan"));
    run->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    run->setObjectName(QStringLiteral("runHalvornScan"));
    connect(run, &QAction::triggered, this, poster(AppNotificationName::varnelleRunScan));
    QAction* trash = maintenance->addAction(QStringLiteral("Empty Trash"));
    trash->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Delete));
    trash->setObjectName(QStringLiteral("emptyTrash"));
    connect(trash, &QAction::triggered, this, poster(AppNotificationName::varnelleEmptyTrash));
}

QSize MainWindow::firstSize(QSize available)
{
    return defaultSize.boundedTo(available - QSize(0, titleBarRoom))
        .expandedTo(minimumSizeOn(available, QMargins(0, titleBarRoom, 0, 0)));
}

QSize MainWindow::minimumSizeOn(QSize available, QMargins frame)
{
    const QSize room = QSize(available.width() - frame.left() - frame.right(),
                             available.height() - frame.top() - frame.bottom())
                           .expandedTo(QSize(1, 1));
    // Where the free area holds the full minimum, that is the least; where it does not, the
    // compact size is, so the window still leaves the person room to make it smaller.
    const auto least = [](int full, int compact, int room) {
        return room >= full ? full : std::min(compact, room);
    };
    return {least(minimumContentSize.width(), compactContentSize.width(), room.width()),
            least(minimumContentSize.height(), compactContentSize.height(), room.height())};
}

void MainWindow::followScreen()
{
    QWindow* handle = windowHandle();
    if (m_followsScreen || !handle)
        return;
    m_followsScreen = true;
    const auto watch = [this](QScreen* screen) {
        disconnect(m_screenArea);
        disconnect(m_screenScale);
        if (screen) {
            m_screenArea = connect(screen, &QScreen::availableGeometryChanged, this,
                                   &MainWindow::fitMinimumToScreen);
            m_screenScale = connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                                    &MainWindow::fitMinimumToScreen);
        }
        fitMinimumToScreen();
    };
    connect(handle, &QWindow::screenChanged, this, watch);
    watch(handle->screen());
}

void MainWindow::fitMinimumToScreen()
{
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : this->screen();
    if (!screen)
        return;
    // The frame the desktop draws around the window, once it is known; until then a title bar.
    QMargins frame(0, titleBarRoom, 0, 0);
    if (windowHandle() && isVisible()) {
        const QMargins drawn = windowHandle()->frameMargins();
        if (!drawn.isNull())
            frame = drawn;
    }
    const QSize least = minimumSizeOn(screen->availableGeometry().size(), frame);
    if (least != minimumSize())
        setMinimumSize(least);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const Qt::WindowStates state = windowState();
    if (!(state & Qt::WindowMinimized)) {
        m_shownState = state & (Qt::WindowMaximized | Qt::WindowFullScreen);
        if (m_restored)
            m_saveTimer->start();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_restored && isVisible())
        m_saveTimer->start();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    keepWindowState();
    // Nothing runs on without its window: each job is stopped by its Stop, and tells what it did
    // by then once it has ended, from the environment that outlives the window.
    if (WindowJobs* jobs = m_root->jobs())
        jobs->windowCloses(&m_root->env());
    // The overview's guided run is the window's too: it stops with it rather than clean on in
    // an environment a later window may take up.
    if (m_root->env().scanRun().isBusy())
        m_root->env().scanRun().stop();
    QMainWindow::closeEvent(event);
}

void MainWindow::restoreWindowState(QSize available)
{
    m_restored = true;
    const auto saved = m_root->env().defaults().dictionary(stateKey);
    if (!saved)
        return;
    const int width = saved->value(QStringLiteral("width")).toInt();
    const int height = saved->value(QStringLiteral("height")).toInt();
    if (width > 0 && height > 0)
        resize(QSize(width, height)
                   .boundedTo(available - QSize(0, titleBarRoom))
                   .expandedTo(minimumSize()));
    if (saved->value(QStringLiteral("maximized")).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::keepWindowState()
{
    m_saveTimer->stop();
    const Qt::WindowStates state = windowState();
    if (state & (Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    const bool maximized = state & Qt::WindowMaximized;
    // A maximised window keeps the size it comes back to when it is made normal again.
    const QSize normal = maximized && normalGeometry().isValid() ? normalGeometry().size() : size();
    QVariantMap kept{{QStringLiteral("width"), normal.width()},
                     {QStringLiteral("height"), normal.height()},
                     {QStringLiteral("maximized"), maximized}};
    if (m_root->env().defaults().dictionary(stateKey) != kept)
        m_root->env().defaults().setDictionary(stateKey, kept);
}

void MainWindow::bringForward()
{
    // showNormal() would also undo a maximised window's state.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | m_shownState);
    show();
    raise();
    activateWindow();
}

bool MainWindow::focusNextPrevChild(bool next)
{
    return m_root->moveFocus(next);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    followScreen();
    fitMinimumToScreen();
    if (!event->spontaneous()) {
        m_root->appeared();
        emit contentShown();
    }
}

} // namespace varnelle
