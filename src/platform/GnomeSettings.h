#pragma once

#include <optional>
#include <string>

namespace varnelle::platform {

// GNOME's settings, read in this process through GIO: the same store and backend the
// `gsettings` tool reads, without starting a process for every key.
class GnomeSettings {
public:
    // Whether this computer has `schema` installed.
    static bool hasSchema(const char* schema);
    // `key`'s value, printed as `gsettings get` prints it ('prefer-dark', true); nothing when
    // the schema or the key is not installed here.
    static std::optional<std::string> read(const char* schema, const char* key);
};

} // namespace varnelle::platform
