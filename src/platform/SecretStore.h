#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace varnelle::platform {

// A failure of the Secret Service: `code` is the service's error code (negative when the
// service could not be reached at all). The message never carries a secret.
class SecretStoreError : public std::runtime_error {
public:
    SecretStoreError(int code, const std::string& message)
        : std::runtime_error(message), m_code(code)
    {
    }
    int code() const { return m_code; }

private:
    int m_code;
};

// Generic secrets in the freedesktop Secret Service (the desktop's keyring), one per
// (service, account) pair, in the default collection. There is no file fallback: without a
// running Secret Service every call throws.
class SecretStore {
public:
    static std::optional<std::string> lookup(const std::string& service,
                                             const std::string& account);
    static void store(const std::string& service, const std::string& account,
                      const std::string& label, const std::string& secret);
    // Removing a secret that does not exist is no failure.
    static void clear(const std::string& service, const std::string& account);
};

} // namespace varnelle::platform
