/*
 * Builds the activity section on the window's own account model and feeds its trends from the
 * health and free-space stores of the environment.
 */
#include "features/account/ActivityView.h"

#include "core/insights/FreeSpaceHistoryStore.h"
#include "core/insights/HealthSnapshotStore.h"
#include "features/account/ActivityHistoryModel.h"
#include "features/account/ActivityHistoryView.h"
#include "shell/AppEnvironment.h"
#include "shell/AuthModel.h"

#include <QVBoxLayout>

namespace varnelle {

QWidget* makeActivityView(AppEnvironment& env, QWidget* parent)
{
    auto* screen = new QWidget(parent);
    // The account is the window's: signing in from this page raises the window's sheet, and a
    // change of account made anywhere reloads the page.
    auto* history =
        new ActivityHistoryModel(env.activityStore(), &env.auth(), env.services().defaults, screen);
    HealthSnapshotStore* health = &env.healthHistory();
    FreeSpaceHistoryStore* free = &env.freeSpaceHistory();
    // Reads both stores afresh on each call and fills only those two histories; events stays empty
    // here. The stores are held by plain pointer, so they have to outlive the model.
    history->setHistorySource([health, free] {
        ActivityTrendsInput input;
        input.snapshots = health->snapshots();
        input.freeSpace = free->samples();
        return input;
    });
    QObject::connect(health, &HealthSnapshotStore::snapshotsChanged, history,
                     &ActivityHistoryModel::historiesChanged);
    QObject::connect(free, &FreeSpaceHistoryStore::samplesChanged, history,
                     &ActivityHistoryModel::historiesChanged);
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ActivityHistoryView(history, screen));
    // Last, once the source, the signals and the view are in place, so the first load finds all of
    // them.
    history->load();
    return screen;
}

} // namespace varnelle
