#pragma once

#include "core/process/ProcessRole.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelle {

// What a process is inside its application, derived from its executable path and argument
// vector alone. Pure rules over constant tables; safe from any thread.
namespace ProcessRoleClassifier {

struct Classification {
    ProcessRole role = ProcessRole::other;
    std::optional<std::string> detail;

    bool operator==(const Classification&) const = default;
};

// `arguments[0]` is the program as started; `isBrowser` tells whether the owning application
// is a web browser (its renderers are tabs, another application's are windows).
Classification classify(std::string_view executablePath, const std::vector<std::string>& arguments,
                        bool isBrowser);

// By bundle or desktop identifier (case ignored), else by words in the display name.
bool isBrowser(const std::optional<std::string>& bundleID, std::string_view appName);

// Whether the path is the root executable of an application bundle (one ".app" piece and a
// "/Contents/MacOS/" folder). Linux applications have no bundles, so this holds only for
// such bundles copied onto the machine.
bool isAppRootExecutable(std::string_view executablePath);

// The extension's identifier inside an "extensions" folder of a path, without its version.
std::optional<std::string> extensionIdentifier(std::string_view text);

// The steps of classify, exposed for tests.
std::optional<std::string> scriptArgument(const std::vector<std::string>& arguments);
std::optional<std::string> switchValue(std::string_view name,
                                       const std::vector<std::string>& arguments);
std::optional<std::string> entryPointName(std::string_view script);
std::optional<std::string> prettyExtensionID(std::string_view identifier);
std::string prettyUtilitySubType(std::string_view subType);

} // namespace ProcessRoleClassifier

} // namespace varnelle
