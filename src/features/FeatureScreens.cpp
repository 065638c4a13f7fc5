#include "features/FeatureScreens.h"

#include "features/duskmap/DuskmapScreen.h"
#include "features/tools/ToolsScreen.h"
#include "shell/ScreenFactories.h"

namespace varnelle {

void registerFeatureScreens(ScreenFactories& factories)
{
    factories.add(Section::duskmap, [](AppEnvironment& env, QWidget* parent) -> QWidget* {
        return new DuskmapScreen(env, parent);
    });
    factories.add(Section::tools, [](AppEnvironment& env, QWidget* parent) -> QWidget* {
        return new ToolsScreen(env, parent);
    });
}

} // namespace varnelle
