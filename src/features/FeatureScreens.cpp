#include "features/FeatureScreens.h"

#include "features/diskspeed/DiskSpeedModel.h"
#include "features/diskspeed/DiskSpeedView.h"
#include "features/halvorn/HalvornModel.h"
#include "features/halvorn/HalvornView.h"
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
}

} // namespace varnelle
