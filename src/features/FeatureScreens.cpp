#include "features/FeatureScreens.h"

#include "shell/ScreenFactories.h"

namespace varnelle {

void registerFeatureScreens(ScreenFactories& /*factories*/)
{
    // Each screen family registers here, e.g.
    // factories.add(Section::cleanup, [](AppEnvironment& env, QWidget* parent) { … });
}

} // namespace varnelle
