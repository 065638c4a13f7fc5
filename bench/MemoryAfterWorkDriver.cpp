// What a person's work leaves in memory once it has ended: one process holds the engine (no
// window: the idle figure is the engine's and Qt Core's alone, so the ratio is a strict one),
// reads its resident and anonymous memory while idle, then does what a person does
// in a session (a whole scan of every section, a Cleanup scan, a map of the home, a clean of
// what the Cleanup scan selects by default), lets every result go as the pages that showed
// them go, waits as long as a person would spend on another page, and reads the same figures
// again. Prints both and their ratio (memory-after-work.sh runs it in rounds).
//
//   varnelle-memory-after-work HOME [SETTLE_SECONDS]
//
// HOME is scanned as the person's home; the clean moves to the Trash of $XDG_DATA_HOME.

#include "core/base/Section.h"
#include "core/scan/CleanupResult.h"
#include "core/scan/ScanCategory.h"
#include "engine/LinuxMaintenanceEngine.h"
#include "platform/FreedMemory.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct MemoryAfterWorkReading {
    long residentKiB = 0;
    long anonymousKiB = 0;
};

MemoryAfterWorkReading readOwnMemory()
{
    MemoryAfterWorkReading out;
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:" && status >> value)
            out.residentKiB = value;
        else if (key == "RssAnon:" && status >> value)
            out.anonymousKiB = value;
    }
    return out;
}

// Turns the event loop for `seconds`, as the window does between a person's actions: work
// queued for it (the return of freed memory among it) runs.
void idleFor(QCoreApplication& app, double seconds)
{
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QCoreApplication::quit);
    app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace varnelle;
    if (argc < 2) {
        std::fprintf(stderr, "usage: varnelle-memory-after-work HOME [SETTLE_SECONDS]\n");
        return 2;
    }
    const std::string home = argv[1];
    const double settle = argc > 2 ? std::atof(argv[2]) : 5.0;
    QCoreApplication app(argc, argv);

    LinuxMaintenanceEngine::Options options;
    options.home = home;
    LinuxMaintenanceEngine engine(options);
    idleFor(app, settle);
    const auto idle = readOwnMemory();

    long items = 0;
    {
        // The whole scan: every section this engine offers, one after the other, as the
        // overview's run does; its outcome is what is kept of it.
        std::vector<std::vector<ScanCategory>> whole;
        for (const auto section : allSections())
            if (engine.isSectionAvailable(section)) {
                try {
                    whole.push_back(engine.scan(section, {}, {}));
                } catch (const std::exception&) {
                    whole.emplace_back(); // a failed section is a sentence on its page
                }
            }
        // The Cleanup page's own scan, its clean of the default selection inside the home, and
        // the map of the home.
        const auto cleanup = engine.scan(Section::cleanup, {}, {});
        std::vector<ScanItem> selection;
        for (const auto& category : cleanup)
            for (const auto& item : category.items)
                if (item.isSelectedByDefault && item.path.starts_with(home + "/"))
                    selection.push_back(item);
        const auto cleaned = engine.clean(selection, {});
        const auto map = engine.scan(Section::duskmap, {}, {});
        for (const auto& part : {std::cref(cleanup), std::cref(map)})
            for (const auto& category : part.get())
                items += static_cast<long>(category.items.size());
        std::printf("work: %zu sections scanned, %ld items listed, %lld moved to the Trash\n",
                    whole.size(), items, static_cast<long long>(cleaned.removedItemCount));
        const auto busy = readOwnMemory();
        std::printf("while its results are shown: resident %ld KiB, anonymous %ld KiB\n",
                    busy.residentKiB, busy.anonymousKiB);
    }
    // The pages go, as the section models do when another page is chosen.
    platform::returnFreedMemorySoon();
    idleFor(app, settle);
    const auto after = readOwnMemory();
    std::printf("idle: resident %ld KiB, anonymous %ld KiB\n", idle.residentKiB, idle.anonymousKiB);
    std::printf("after the work and %.0f s on another page: resident %ld KiB, anonymous %ld KiB\n",
                settle, after.residentKiB, after.anonymousKiB);
    std::printf("ratio %.2f resident, %.2f anonymous\n",
                static_cast<double>(after.residentKiB) / static_cast<double>(idle.residentKiB),
                static_cast<double>(after.anonymousKiB) / static_cast<double>(idle.anonymousKiB));
    return 0;
}
