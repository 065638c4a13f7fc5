#pragma once

#include "shell/MenuBarModel.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace varnelle {

class MemoryWatching;

// The application's icon in the desktop's tray with its menu: the last score, live load lines
// while the memory watch measures, a check on demand, the window and Quit. Absent where the
// desktop shows no tray.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    MenuBarExtra(MenuBarModel* model, MemoryWatching* watch, std::function<void()> openApp,
                 QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // Whether the desktop shows a tray at all.
    static bool isAvailable();
    // The tray's picture of a symbol at one size: a white glyph inside a dark outline, so it
    // reads on a light panel as on a dark one.
    static QImage trayImage(const std::string& symbol, int size);
    QMenu* menu() const { return m_menu.get(); }
    // Where the menu reads what runs in the windows and the outcomes not yet seen.
    void setJobLines(std::function<std::vector<std::string>()> lines)
    {
        m_jobLines = std::move(lines);
    }
    // Fills the menu from the model and the watch as it is now.
    void rebuildMenu();

private:
    QPointer<MenuBarModel> m_model;
    QPointer<MemoryWatching> m_watch;
    std::function<void()> m_openApp;
    std::function<std::vector<std::string>()> m_jobLines;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
};

} // namespace varnelle
