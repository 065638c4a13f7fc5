// How long the applications page keeps the window from answering, beside many other processes:
// the page is opened in a window on this machine's real engine while SLEEPERS processes of the
// driver's own sleep (started before the window, ended at the exit), and a timer due every
// 5 ms notes each gap between two of its turns of the event loop. A gap is time in which the
// window could neither draw nor take a key. It prints the longest gap while the page opens
// (from the window's show until its list holds the applications and three seconds more) and
// the longest of each following two-second stretch, the period at which the page looks again
// for programs started or quit.
//
//   varnelle-apps-page-stall [SLEEPERS] [SECONDS]    (3000 and 20 by default)
//
// bench/apps-page-stall.sh runs it on a private X server with a window manager.

#include "core/settings/UserDefaults.h"
#include "engine/LinuxMaintenanceEngine.h"
#include "features/sectionscan/ScanSectionView.h"
#include "shell/AppEnvironment.h"
#include "shell/SectionFindingsModel.h"
#include "ui/motion/AnimationDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

// Children that sleep until this process ends them (or ends itself).
std::vector<pid_t> startSleepers(int count)
{
    std::vector<pid_t> pids;
    const pid_t parent = ::getpid();
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(0);
            for (;;)
                ::pause();
        }
        if (pid < 0)
            break;
        pids.push_back(pid);
    }
    return pids;
}

void endSleepers(const std::vector<pid_t>& pids)
{
    for (const pid_t pid : pids)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : pids)
        ::waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace varnelle;
    const int sleeperCount = argc > 1 ? std::max(0, std::atoi(argv[1])) : 3000;
    const int seconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 20;
    // Started before any thread: a fork copies only the thread that calls it.
    const auto sleepers = startSleepers(sleeperCount);

    QApplication app(argc, argv);
    AnimationDriver::install(app); // as the application's main() does
    AppServices services;
    services.engine = std::make_shared<LinuxMaintenanceEngine>();
    services.defaults = UserDefaults::inMemory();
    AppEnvironment env(services);

    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(1000, 800);
    auto* view = new ScanSectionView(Section::applications, env,
                                     ScanSectionView::cleanVerbFor(Section::applications));
    area.setWidget(view);

    QElapsedTimer clock;
    std::int64_t last = 0;
    std::int64_t openingGap = 0;
    std::vector<std::int64_t> stretchGaps; // the longest of each two-second stretch after
    std::optional<std::int64_t> listedAt;  // when the list held its applications
    std::int64_t stretchEnd = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, &app, [&] {
        const std::int64_t now = clock.elapsed();
        const std::int64_t gap = now - last;
        last = now;
        if (!listedAt &&
            std::holds_alternative<SectionFindingsModel::Results>(view->model().scan().phase()))
            listedAt = now;
        if (!listedAt || now < *listedAt + 3000) {
            openingGap = std::max(openingGap, gap);
            stretchEnd = now;
            return;
        }
        if (now > stretchEnd) {
            stretchGaps.push_back(0);
            stretchEnd = now + 2000;
        }
        stretchGaps.back() = std::max(stretchGaps.back(), gap);
        if (static_cast<int>(stretchGaps.size()) > seconds / 2)
            app.quit();
    });
    area.show();
    clock.start();
    beat.start();
    QTimer::singleShot(120'000, &app, &QCoreApplication::quit); // the page never listed
    app.exec();

    std::printf("processes beside the page: %zu sleepers of the driver's own\n", sleepers.size());
    if (!listedAt) {
        std::printf("the page listed no applications within two minutes\n");
        endSleepers(sleepers);
        return 1;
    }
    std::printf("list held its applications %lld ms after the show\n",
                static_cast<long long>(*listedAt));
    std::printf("opening: longest gap %lld ms\n", static_cast<long long>(openingGap));
    std::printf("every 2 s after:");
    for (const auto gap : stretchGaps)
        std::printf(" %lld", static_cast<long long>(gap));
    std::printf(" ms\n");
    auto sorted = stretchGaps;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty())
        std::printf("after opening: median longest gap %lld ms, highest %lld ms\n",
                    static_cast<long long>(sorted[sorted.size() / 2]),
                    static_cast<long long>(sorted.back()));
    endSleepers(sleepers);
    return 0;
}
