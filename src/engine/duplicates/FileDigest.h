#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace varnelle {

// Digests of file contents through OpenSSL's EVP interface, read in chunks into one buffer so
// memory stays flat whatever the file's size.
class FileDigest {
public:
    enum class Algorithm { sha256, md5 };

    // The digest of at most `limit` bytes from the start of an open file (the whole file when
    // `limit` is negative), read in `chunk`-byte pieces, as lower-case hex. A read error ends
    // the data there. `shouldStop`, checked between chunks, abandons the digest (nullopt).
    static std::optional<std::string> ofDescriptor(int fd, Algorithm algorithm, std::int64_t limit,
                                                   std::size_t chunk,
                                                   const std::function<bool()>& shouldStop = {});

    // The whole file at `path`, opened without following a final link; nullopt when it cannot
    // be opened.
    static std::optional<std::string> ofFile(const std::string& path, Algorithm algorithm);
};

} // namespace varnelle
