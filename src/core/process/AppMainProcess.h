#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnelle {

// Which process of a group is the application's main process.
namespace AppMainProcess {

// With a bundle path: the executable lies in "<bundle>/Contents/MacOS/" (a plain,
// case-sensitive prefix test). Without one: the bundle-root test of the role classifier.
bool isRoot(std::string_view executablePath, const std::optional<std::string>& appBundlePath);

} // namespace AppMainProcess

} // namespace varnelle
