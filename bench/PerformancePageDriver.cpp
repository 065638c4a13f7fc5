// Shows the performance page offscreen on this machine's real readings for the given number
// of seconds, then exits: its processor time over that stretch is the page's own cost while
// visible, measured from outside (bench/performance-page-vs-top.sh pairs it with top).
#include "OffscreenApp.h"
#include "core/settings/UserDefaults.h"
#include "engine/LinuxMaintenanceEngine.h"
#include "features/performance/PerformancePage.h"
#include "ui/ThemeColors.h"
#include "ui/ThemeHost.h"

#include <QTimer>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    using namespace varnelle;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    auto& app = bench::offscreenApp();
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
    auto* page = new PerformancePage(model, UserDefaults::inMemory(), &root);
    model->setParent(page);
    page->resize(root.size());
    root.show();
    QTimer::singleShot(seconds * 1000, &app, [&] {
        root.hide();
        app.quit();
    });
    return app.exec();
}
