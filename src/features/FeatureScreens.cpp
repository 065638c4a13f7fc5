#include "features/FeatureScreens.h"

#include "features/performance/PerformancePage.h"
#include "shell/AppEnvironment.h"
#include "shell/ScreenFactories.h"

namespace varnelle {

void registerFeatureScreens(ScreenFactories& factories)
{
    factories.add(Section::performance, [](AppEnvironment& env, QWidget* parent) -> QWidget* {
        auto* model = new PerformanceModel(performanceSources(env));
        auto* page = new PerformancePage(model, env.services().defaults, parent);
        model->setParent(page);
        return page;
    });
}

} // namespace varnelle
