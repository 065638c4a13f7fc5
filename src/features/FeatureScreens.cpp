#include "features/FeatureScreens.h"

#include "features/network/NetworkView.h"
#include "shell/ScreenFactories.h"

namespace varnelle {

void registerFeatureScreens(ScreenFactories& factories)
{
    factories.add(Section::network, [](AppEnvironment& env, QWidget* parent) {
        return NetworkView::make(env, parent);
    });
    // Each screen family registers here, e.g.
    // factories.add(Section::cleanup, [](AppEnvironment& env, QWidget* parent) { … });
}

} // namespace varnelle
