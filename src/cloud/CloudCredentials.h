#pragma once

#include "cloud/CloudProviderModels.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnelle {

// The tokens of one connected account. Every text form of it is the redacted one, so a log
// line, a test failure or a debugger never shows a token.
struct CloudCredential {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::chrono::system_clock::time_point> expiresAt;
    std::vector<std::string> scopes;

    bool operator==(const CloudCredential&) const = default;

    static constexpr const char* kRedacted = "CloudCredential([redacted])";
    std::string description() const { return kRedacted; }

    // JSON kept in the Secret Service: "expiresAt" is seconds (with fraction) since
    // 2001-01-01T00:00:00Z. Decoding throws DecodingError.
    std::string toJson() const;
    static CloudCredential fromJson(const std::string& text);
};

std::ostream& operator<<(std::ostream& out, const CloudCredential& credential);
void PrintTo(const CloudCredential& credential, std::ostream* out);

class CloudCredentialStoreError : public std::runtime_error {
public:
    enum class Kind { keychain, undecodable };
    static CloudCredentialStoreError keychain(int status)
    {
        return CloudCredentialStoreError(Kind::keychain, status);
    }
    static CloudCredentialStoreError undecodable()
    {
        return CloudCredentialStoreError(Kind::undecodable, 0);
    }
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    bool operator==(const CloudCredentialStoreError& o) const
    {
        return m_kind == o.m_kind && m_status == o.m_status;
    }

private:
    CloudCredentialStoreError(Kind kind, int status)
        : std::runtime_error(kind == Kind::keychain ? "the keyring refused the request"
                                                    : "the stored sign-in could not be read"),
          m_kind(kind), m_status(status)
    {
    }
    Kind m_kind;
    int m_status;
};

class CloudTokenStore {
public:
    virtual ~CloudTokenStore() = default;
    virtual std::optional<CloudCredential> load(CloudProviderID provider) = 0;
    virtual void save(const CloudCredential& credential, CloudProviderID provider) = 0;
    // Removing a credential that is not there is no failure.
    virtual void remove(CloudProviderID provider) = 0;
};

class InMemoryCloudTokenStore : public CloudTokenStore {
public:
    std::optional<CloudCredential> load(CloudProviderID provider) override;
    void save(const CloudCredential& credential, CloudProviderID provider) override;
    void remove(CloudProviderID provider) override;

private:
    std::mutex m_mutex;
    std::map<CloudProviderID, CloudCredential> m_credentials;
};

// One Secret Service item per provider under the given service name. Without a Secret
// Service every operation throws CloudCredentialStoreError::keychain; nothing ever falls back
// to a file.
class SecretServiceCloudTokenStore : public CloudTokenStore {
public:
    explicit SecretServiceCloudTokenStore(std::string service);
    std::optional<CloudCredential> load(CloudProviderID provider) override;
    void save(const CloudCredential& credential, CloudProviderID provider) override;
    void remove(CloudProviderID provider) override;

private:
    std::string m_service;
};

// Exchanges a refresh token for a new credential at the provider. The connector ships
// none; without one an expired or rejected token ends in `unauthorized`.
class CloudTokenRefresher {
public:
    virtual ~CloudTokenRefresher() = default;
    virtual CloudCredential refresh(const CloudCredential& credential) = 0;
};

class CloudAccessTokenProvider {
public:
    virtual ~CloudAccessTokenProvider() = default;
    virtual std::string accessToken() = 0;
    virtual std::string accessToken(const std::string& afterRejecting) = 0;
    virtual std::string revocableToken() = 0;
};

class StoredTokenProvider : public CloudAccessTokenProvider {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;
    StoredTokenProvider(CloudProviderID provider, std::shared_ptr<CloudTokenStore> store,
                        std::shared_ptr<CloudTokenRefresher> refresher, Now now);

    std::string accessToken() override;
    std::string accessToken(const std::string& afterRejecting) override;
    std::string revocableToken() override;

private:
    CloudCredential loadOrThrow();
    CloudCredential refreshed(const CloudCredential& credential);

    CloudProviderID m_provider;
    std::shared_ptr<CloudTokenStore> m_store;
    std::shared_ptr<CloudTokenRefresher> m_refresher;
    Now m_now;
};

} // namespace varnelle
