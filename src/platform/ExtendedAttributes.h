#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace varnelle::platform {

// Reading extended attributes of a path without following a final symbolic link.
class ExtendedAttributes {
public:
    // The attribute browsers, wget and curl set on downloads: where the file came from.
    static constexpr const char* kOriginUrl = "user.xdg.origin.url";

    // The value of an attribute (lgetxattr), or nullopt when it is absent, the file system
    // keeps none, or the path cannot be read. The errno is left in `error` when given
    // (ENODATA for an absent attribute).
    static std::optional<std::string> read(const std::filesystem::path& path, const char* name,
                                           int* error = nullptr);

    // user.xdg.origin.url, when set.
    static std::optional<std::string> originUrl(const std::filesystem::path& path)
    {
        return read(path, kOriginUrl);
    }
};

} // namespace varnelle::platform
