#include "features/FeatureScreens.h"

#include "features/account/ActivityScreen.h"
#include "shell/ScreenFactories.h"

namespace varnelle {

void registerFeatureScreens(ScreenFactories& factories)
{
    factories.add(Section::activity, makeActivityScreen);
    // Each screen family registers here, e.g.
    // factories.add(Section::cleanup, [](AppEnvironment& env, QWidget* parent) { … });
}

} // namespace varnelle
