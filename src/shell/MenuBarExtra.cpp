/*
 * Puts an icon in the desktop's tray and fills its menu from the model's last score, the memory
 * watch's live figures and an optional callback for job lines. Opening the menu refreshes the
 * model and then builds the lines anew. A change in the model redraws the icon, and the menu too
 * while it is open. Choices in the menu go to the model, to the callback that opens the
 * application, or to the application's quit.
 */
#include "shell/MenuBarExtra.h"

#include "core/base/MonotonicClock.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/protection/ProtectionWatch.h"
#include "monitor/MemoryWatching.h"
#include "monitor/MenuBarLiveSummary.h"
#include "ui/surfaces/SymbolCatalog.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>

namespace varnelle {

namespace {

// Rounds down to whole units: 119 seconds read "1 minute ago" and 7200 read "2 hours ago". A time
// ahead of the clock gives a negative count and so reads "just now".
QString relative(Date then)
{
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(system_clock::now() - then).count();
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return QStringLiteral("%1 minute%2 ago")
            .arg(seconds / 60)
            .arg(seconds / 60 == 1 ? "" : "s");
    if (seconds < 86400)
        return QStringLiteral("%1 hour%2 ago")
            .arg(seconds / 3600)
            .arg(seconds / 3600 == 1 ? "" : "s");
    // Counted in elapsed time, not calendar days: from 24 hours to just under 48. The days line
    // below therefore starts at 2 and needs no singular.
    if (seconds < 2 * 86400)
        return QStringLiteral("yesterday");
    return QStringLiteral("%1 days ago").arg(seconds / 86400);
}

QIcon iconFor(const std::string& symbol)
{
    QIcon icon;
    for (int size : {16, 22, 32})
        icon.addPixmap(QPixmap::fromImage(MenuBarExtra::trayImage(symbol, size)));
    return icon;
}

} // namespace

QImage MenuBarExtra::trayImage(const std::string& symbol, int size)
{
    // The glyph leaves room at its edges for the outline.
    const int outline = std::max(1, size / 16);
    // Room on both sides: size 22 gives an outline of 1 and a glyph of 20, size 32 an outline of 2
    // and a glyph of 28.
    const double glyph = size - 2.0 * outline;
    const QImage dark = SymbolCatalog::image(symbol, glyph, QColor(24, 24, 28), 1.0);
    const QImage light = SymbolCatalog::image(symbol, glyph, Qt::white, 1.0);
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const QPointF origin((size - dark.width()) / 2.0, (size - dark.height()) / 2.0);
    // The outline is the dark glyph drawn at each offset around the centre: 8 copies for an
    // outline of 1, 24 for 2. The white glyph must come last, or they would cover it.
    for (int dx = -outline; dx <= outline; ++dx)
        for (int dy = -outline; dy <= outline; ++dy)
            if (dx != 0 || dy != 0)
                p.drawImage(origin + QPointF(dx, dy), dark);
    p.drawImage(origin, light);
    return out;
}

MenuBarExtra::MenuBarExtra(MenuBarModel* model, MemoryWatching* watch,
                           std::function<void()> openApp, QObject* parent)
    : QObject(parent), m_model(model), m_watch(watch), m_openApp(std::move(openApp)),
      m_menu(std::make_unique<QMenu>())
{
    // The menu is rebuilt each time it opens, so its lines are current when shown.
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        if (m_model)
            m_model->refresh();
        // The menu is not visible yet, so the change handler below leaves it alone, and refresh()
        // may return without a signal: the rebuild has to be asked for here.
        rebuildMenu();
    });
    connect(model, &MenuBarModel::changed, this, [this] {
        if (m_icon)
            m_icon->setIcon(iconFor(m_model->symbolName()));
        if (m_menu->isVisible())
            rebuildMenu();
    });
    rebuildMenu();
    // Without a tray m_icon stays null, which the handler above checks; the menu is still filled
    // and reachable through menu().
    if (!isAvailable())
        return;
    m_icon = new QSystemTrayIcon(iconFor(model->symbolName()), this);
    m_icon->setToolTip(QStringLiteral("Varnelle"));
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger && m_openApp)
            m_openApp();
    });
    m_icon->show();
}

// Defined here, where QMenu is a complete type, because the unique_ptr must be able to delete it.
MenuBarExtra::~MenuBarExtra() = default;

bool MenuBarExtra::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void MenuBarExtra::rebuildMenu()
{
    m_menu->clear();
    // The model is held by a QPointer: once it is gone, the menu stays empty.
    if (!m_model)
        return;
    const auto& measured = m_model->measured();
    const auto text = [this](const QString& line) { m_menu->addAction(line)->setEnabled(false); };
    text(QString::fromStdString(ProtectionWatch::menuBarSummary(
        measured ? std::optional(measured->value) : std::nullopt,
        measured ? std::optional(measured->status) : std::nullopt)));
    if (measured)
        text(QStringLiteral("Measured ") + relative(measured->measuredAt));
    if (m_model->isMuted())
        text(QString::fromStdString(ProtectionWatch::mutedNotice()));
    if (m_watch && m_watch->isMeasuring()) {
        m_menu->addSeparator();
        const auto lines = MenuBarLiveSummary::lines(
            m_watch->vitalsHistory(), m_watch->networkHistory(), m_watch->diskHistory(),
            m_watch->diskReadable(), MonotonicClock::system().seconds());
        for (const auto& line : lines.all())
            text(QString::fromStdString(line));
    }
    // What the windows' work is doing, named as a person would; plain text, as every line here.
    if (m_jobLines) {
        const auto jobs = m_jobLines();
        if (!jobs.empty())
            m_menu->addSeparator();
        // A folder's name may hold "&": shown as it is, never as a shortcut.
        for (const auto& line : jobs)
            text(QString::fromStdString(line).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
    m_menu->addSeparator();
    // While a check runs the entry keeps its place but is disabled; the model ignores a second
    // request as well.
    QAction* check =
        m_menu->addAction(m_model->isChecking() ? QStringLiteral("Checking…")
                                                : QStringLiteral("Check my computer's health now"));
    check->setEnabled(!m_model->isChecking());
    connect(check, &QAction::triggered, m_model, &MenuBarModel::checkNow);
    QAction* open = m_menu->addAction(QStringLiteral("Open Varnelle"));
    connect(open, &QAction::triggered, this, [this] {
        if (m_openApp)
            m_openApp();
    });
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("Quit Varnelle"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, qApp, &QApplication::quit);
}

} // namespace varnelle
