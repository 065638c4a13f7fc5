/*
 * Supplies the explanatory sentence for each stale reason, naming the device in the memory
 * pressure one.
 */
#include "monitor/StaleReason.h"

#include "core/settings/AppConfig.h"

namespace varnelle {

std::string detail(StaleReason reason)
{
    switch (reason) {
    case StaleReason::headlessEmulator:
        return "Runs with no window of its own — easy to forget once whatever needed it is done.";
    case StaleReason::orphanedBuildDaemon:
        return "This kind of daemon often keeps running long after the build/watch session that "
               "started it ended.";
    case StaleReason::longRunningUnderPressure:
        // Leaves the switch for the return below it, so a value outside the listed cases would get
        // that sentence too.
        break;
    }
    return "Has been running a long time in the background while this " +
           std::string(AppConfig::deviceNoun) + " is under real memory pressure.";
}

} // namespace varnelle
