/*
 * Tests whether an executable path marks an application's main process.
 */
#include "core/process/AppMainProcess.h"

#include "core/process/ProcessRoleClassifier.h"

namespace varnelle::AppMainProcess {

bool isRoot(std::string_view executablePath, const std::optional<std::string>& appBundlePath)
{
    if (!appBundlePath)
        return ProcessRoleClassifier::isAppRootExecutable(executablePath);
    const auto prefix = *appBundlePath + "/Contents/MacOS/";
    // substr stops at the end of a shorter path, which then simply compares unequal.
    return executablePath.substr(0, prefix.size()) == prefix;
}

} // namespace varnelle::AppMainProcess
