#pragma once

#include "core/base/AppNotificationCenter.h"
#include "platform/DesktopNotifications.h"

#include <QObject>
#include <QVariantMap>

#include <functional>

namespace varnelle {

// What a click on one of the application's desktop notifications does: bring the main window
// forward and, when the notice names a section under "section", open that section, by the
// application notification when a window is there and by the section hand-off when a new
// window has to be opened. Serves every notice of the application. Main thread.
class LinuxNotificationDelegate : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Raises the first window that can be the main window; false when there is none.
        std::function<bool()> raiseMainWindow;
        // Opens a new main window (the registered opener), when there is one.
        std::function<void()> openMainWindow;
        // Absent: the application's default center.
        AppNotificationCenter* center = nullptr;
    };

    LinuxNotificationDelegate(platform::DesktopNotifications& notifications, Hooks hooks,
                              QObject* parent = nullptr);

    void handleActivation(const QVariantMap& userInfo);

private:
    Hooks m_hooks;
};

} // namespace varnelle
