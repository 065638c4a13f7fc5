#pragma once

#include "monitor/MemoryWatching.h"
#include "ui/theme/AccessibilityPreferences.h"
#include "ui/theme/ThemeController.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace varnelle {

class ActivityStore;
class AppQuitting;
class AiReportStore;
class AppNotificationCenter;
class AuthService;
class CleanNotices;
class DeviceAIService;
class FocusIndicator;
class FolderChooser;
class MaintenanceEngine;
class NoticePosting;
class SystemConfirmation;
class UserDefaults;
class DiskSpeedTesting;
namespace DiskSpeedScratch {
class Journal;
}

// What the process makes once and every main window shares. main() fills it; each window's
// AppEnvironment is built from it. Absent members are services this machine or build lacks.
struct AppServices {
    std::shared_ptr<MaintenanceEngine> engine;
    std::shared_ptr<ActivityStore> activityStore;
    std::shared_ptr<AuthService> authService;
    std::shared_ptr<AiReportStore> aiReportStore;
    // The one settings store; required.
    std::shared_ptr<UserDefaults> defaults;
    // Where the disk speed test journals its scratch files, and the tester of one run.
    std::shared_ptr<DiskSpeedScratch::Journal> scratchJournal;
    std::function<std::unique_ptr<DiskSpeedTesting>()> makeDiskSpeedTester;
    // The on-device assistant's client; absent, the assistant reads as having no model server.
    std::shared_ptr<DeviceAIService> assistant;
    // Asks applications to quit as their own Quit would before anything harsher.
    std::shared_ptr<AppQuitting> quitter;
    std::shared_ptr<FolderChooser> folderChooser;
    // The background memory watch; never kept alive by the services.
    QPointer<MemoryWatching> memoryWatch;
    QPointer<ThemeController> theme;
    // The application's Reduce Motion and Reduce Transparency (following the desktop) and its
    // keyboard focus ring, handed to every window's theme host. Absent, a window reads its own
    // preferences (nothing reduced) and makes its own ring.
    QPointer<AccessibilityPreferences> accessibility;
    QPointer<FocusIndicator> focusIndicator;
    // Absent: the application's default center.
    AppNotificationCenter* center = nullptr;
    // Where cleans, resolves and Empty Trash are told, so the results of every window follow
    // them, and whether a confirmation of the system itself is waiting. One each for all the
    // windows; absent, an environment made from these services makes its own.
    std::shared_ptr<CleanNotices> cleanNotices;
    std::shared_ptr<SystemConfirmation> systemConfirmation;
    // The desktop's notifications: how a window that closes tells what its work did by then.
    // Absent, nothing is posted.
    std::shared_ptr<NoticePosting> notices;

    // A newer release to announce: version, summary and its download link.
    struct UpdateNotice {
        QString version;
        QString summary;
        QUrl downloadURL;
    };
    // Asks once whether a newer release exists; absent where no check is made (tests).
    std::function<void(std::function<void(std::optional<UpdateNotice>)>)> checkForUpdate;
    // Runs work once the first window's first frame is on the screen, at once when it already
    // is: work a window starts as it is built that its first frame does not show waits here,
    // off the path to that frame. Absent (tests), the work runs at once.
    std::function<void(std::function<void()>)> afterFirstFrame;
};

} // namespace varnelle
