#pragma once

namespace varnelle {

class ScreenFactories;

// Registers the screen of every feature folder. Each feature adds its one line here.
void registerFeatureScreens(ScreenFactories& factories);

} // namespace varnelle
