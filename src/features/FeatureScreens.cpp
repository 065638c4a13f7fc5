#include "features/FeatureScreens.h"

#include "features/account/AccountViews.h"
#include "features/account/ActivityScreen.h"
#include "features/diskspeed/DiskSpeedModel.h"
#include "features/diskspeed/DiskSpeedView.h"
#include "features/duskmap/DuskmapScreen.h"
#include "features/halvorn/HalvornModel.h"
#include "features/halvorn/HalvornView.h"
#include "features/network/NetworkView.h"
#include "features/performance/PerformancePage.h"
#include "features/sectionscan/ScanSectionView.h"
#include "features/tools/ToolsScreen.h"
#include "shell/AppEnvironment.h"
#include "shell/ScreenFactories.h"

namespace varnelle {

void registerFeatureScreens(ScreenFactories& factories)
{
    // The overview's model belongs to the window, so a guided scan goes on while another page
    // is shown; each visit builds a new page over it.
    factories.add(Section::halvorn, [](AppEnvironment& env, QWidget* parent) -> QWidget* {
        auto& model = HalvornModel::of(env);
        auto* view = new HalvornView(&model, parent);
        model.appear();
        return view;
    });

    // The disk speed test is a sheet the navigator raises (from the tools page's card).
    factories.addSheet(ScreenFactories::Sheet::diskSpeed,
                       [](AppEnvironment& env, std::function<void()> close, QWidget* parent) {
                           auto* model = new DiskSpeedModel(DiskSpeedModel::dependenciesFor(env));
                           auto* view = new DiskSpeedView(model, parent);
                           model->setParent(view);
                           QObject::connect(model, &DiskSpeedModel::dismissRequested, view,
                                            [close] { close(); });
                           model->appear();
                           return view;
                       });
    for (const Section section : {Section::cleanup, Section::protection, Section::applications,
                                  Section::clutter, Section::cloudCleanup})
        factories.add(section, [section](AppEnvironment& env, QWidget* parent) -> QWidget* {
            return new ScanSectionView(section, env, ScanSectionView::cleanVerbFor(section),
                                       parent);
        });
    factories.add(Section::performance, [](AppEnvironment& env, QWidget* parent) -> QWidget* {
        auto* model = new PerformanceModel(performanceSources(env));
        auto* page = new PerformancePage(model, env.services().defaults, parent);
        model->setParent(page);
        return page;
    });
    factories.add(Section::duskmap, [](AppEnvironment& env, QWidget* parent) -> QWidget* {
        return new DuskmapScreen(env, parent);
    });
    factories.add(Section::tools, [](AppEnvironment& env, QWidget* parent) -> QWidget* {
        return new ToolsScreen(env, parent);
    });
    factories.add(Section::activity, makeActivityScreen);
    // The account lives in the window: the sidebar's button and the sheet it raises share the
    // environment's one model, as does the activity page.
    factories.setAccountWidget([](AppEnvironment& env, QWidget* parent) -> QWidget* {
        return new AccountButton(&env.auth(), parent);
    });
    factories.addSheet(ScreenFactories::Sheet::signIn,
                       [](AppEnvironment& env, std::function<void()>, QWidget* parent) {
                           return new SignInView(&env.auth(), parent);
                       });
    factories.add(Section::network, [](AppEnvironment& env, QWidget* parent) {
        return NetworkView::make(env, parent);
    });
}

} // namespace varnelle
