/*
 * Fetches one attribute value, trying a 256-byte buffer first and growing it to the reported size
 * while the value does not fit, for at most four reads.
 */
#include "platform/ExtendedAttributes.h"

#include <cerrno>
#include <vector>

#include <sys/xattr.h>

namespace varnelle::platform {

std::optional<std::string> ExtendedAttributes::read(const std::filesystem::path& path,
                                                    const char* name, int* error)
{
    std::vector<char> buffer(256);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t n = ::lgetxattr(path.c_str(), name, buffer.data(), buffer.size());
        if (n >= 0) {
            if (error)
                *error = 0;
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        if (errno != ERANGE)
            break;
        // Ask for the size, then read again (the value may change in between).
        const ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
        if (size < 0)
            break;
        // The spare byte keeps the size above zero: given a size of 0, lgetxattr reports a length
        // and copies nothing.
        buffer.resize(static_cast<std::size_t>(size) + 1);
    }
    if (error)
        *error = errno;
    return std::nullopt;
}

} // namespace varnelle::platform
