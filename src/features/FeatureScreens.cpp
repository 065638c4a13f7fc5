#include "features/FeatureScreens.h"

#include "features/sectionscan/ScanSectionView.h"
#include "shell/ScreenFactories.h"

namespace varnelle {

void registerFeatureScreens(ScreenFactories& factories)
{
    for (const Section section : {Section::cleanup, Section::protection, Section::applications,
                                  Section::clutter, Section::cloudCleanup})
        factories.add(section, [section](AppEnvironment& env, QWidget* parent) -> QWidget* {
            return new ScanSectionView(section, env, ScanSectionView::cleanVerbFor(section),
                                       parent);
        });
}

} // namespace varnelle
