#pragma once

#include <string>
#include <string_view>

namespace varnelle {

// Paths as a person reads them: the home folder written "~".
namespace HomePath {

// "~/Desktop/report.pdf" for a path inside `home`, "~" for the home itself, the path unchanged
// elsewhere (or when `home` is empty). A trailing slash of `home` is ignored.
std::string shortened(std::string_view path, std::string_view home);

// The folder an item lies in, shortened: "~/Desktop" for "~/Desktop/report.pdf"; empty for
// a path that is not absolute (a login item's key, for one).
std::string folderOf(std::string_view path, std::string_view home);

} // namespace HomePath
} // namespace varnelle
