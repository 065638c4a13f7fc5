#pragma once

#include "core/health/MeasuredScore.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace varnelle {

class MaintenanceEngine;
class MemoryWatchService;
class ProtectionWatching;

// The state behind the tray: the last measured health, whether a check from the menu runs,
// and whether background protection is on but cannot notify. Main thread only.
class MenuBarModel : public QObject {
    Q_OBJECT
public:
    MenuBarModel(std::shared_ptr<MaintenanceEngine> engine, QObject* parent = nullptr);
    ~MenuBarModel() override;

    const std::optional<MeasuredScore>& measured() const { return m_measured; }
    bool isChecking() const { return m_isChecking; }
    bool isMuted() const { return m_isMuted; }
    // "shield", or the status's shield once something was measured.
    std::string symbolName() const;

    void refresh();
    // Measures the health score on a worker and publishes it like the background watch does;
    // one check at a time, a failure leaves the last score.
    QCoro::Task<> checkNow();

signals:
    void changed();

private:
    std::shared_ptr<MaintenanceEngine> m_engine;
    ProtectionWatching* m_watching;
    std::optional<MeasuredScore> m_measured;
    bool m_isChecking = false;
    bool m_isMuted = false;
    // The check that runs now, stopped when the model goes.
    std::stop_source m_stop;
};

// The application's icon in the desktop's tray with its menu: the last score, live load lines
// while the memory watch measures, a check on demand, the window and Quit. Absent where the
// desktop shows no tray.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    MenuBarExtra(MenuBarModel* model, MemoryWatchService* watch, std::function<void()> openApp,
                 QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // Whether the desktop shows a tray at all.
    static bool isAvailable();
    // The tray's picture of a symbol at one size: a white glyph inside a dark outline, so it
    // reads on a light panel as on a dark one.
    static QImage trayImage(const std::string& symbol, int size);
    QMenu* menu() const { return m_menu.get(); }
    // Fills the menu from the model and the watch as it is now.
    void rebuildMenu();

private:
    QPointer<MenuBarModel> m_model;
    QPointer<MemoryWatchService> m_watch;
    std::function<void()> m_openApp;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
};

} // namespace varnelle
