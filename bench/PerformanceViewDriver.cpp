// Shows the performance page in a window on this machine's real readings for the given number
// of seconds, then exits. It prints "visible" once the first sample is on the page, so a
// caller can read its processor time from then on: the page's own cost while visible, without
// the process's start-up (bench/performance-page-vs-top.sh pairs it with top, the window on a
// private X server: every repaint sent to the server as a person's desktop would have it).
// The platform is the environment's (QT_QPA_PLATFORM), as the application's is.
#include "core/settings/UserDefaults.h"
#include "engine/LinuxMaintenanceEngine.h"
#include "features/performance/PerformanceView.h"
#include "ui/motion/AnimationDriver.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    using namespace varnelle;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    QApplication app(argc, argv);
    AnimationDriver::install(app); // as the application's main() does
    auto engine = std::make_shared<LinuxMaintenanceEngine>();
    PerformanceSources sources;
    sources.provider = engine.get();
    sources.grouping = engine.get();
    sources.processManager = engine.get();
    sources.priorityManager = engine.get();
    sources.network = engine.get();
    sources.deviceName = "bench";
    sources.owner = engine;

    QWidget root;
    root.resize(1100, 900);
    ThemeHost::install(&root, ThemeColors::dark());
    auto* model = new PerformanceModel(sources);
    auto* page = new PerformanceView(model, UserDefaults::inMemory(), &root);
    model->setParent(page);
    page->resize(root.size());
    // Announced after the event loop has drawn the first sample, once.
    QObject::connect(
        model, &PerformanceModel::sampled, &app,
        [] {
            QTimer::singleShot(0, [] {
                std::puts("visible");
                std::fflush(stdout);
            });
        },
        Qt::SingleShotConnection);
    root.show();
    QTimer::singleShot(seconds * 1000, &app, [&] {
        root.hide();
        app.quit();
    });
    return app.exec();
}
