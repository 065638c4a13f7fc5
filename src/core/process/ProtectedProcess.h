#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace varnelle {

// System processes and applications that are never offered for quitting: the session would
// break, or this application would end itself.
namespace ProtectedProcess {

// Process names, compared exactly (case matters); a few families of helpers are known by the
// start of their names as well (see the source).
const std::unordered_set<std::string_view>& names();

// Bundle (desktop) identifiers, compared exactly.
const std::unordered_set<std::string_view>& bundleIDs();

// A listed bundle identifier protects whatever the name; otherwise the name decides, also
// when it is the kernel's 15-byte cut of a longer listed name. With the process's executable
// (its path, as /proc/<pid>/exe reads), a listed file name protects too: a process may rename
// itself, and a cut name may be ambiguous.
bool isProtected(std::string_view name, const std::optional<std::string>& bundleID,
                 std::optional<std::string_view> executable = std::nullopt);

} // namespace ProtectedProcess

} // namespace varnelle
