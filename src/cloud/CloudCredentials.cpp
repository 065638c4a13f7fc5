/*
 * Stores cloud credentials and hands out access tokens, refreshing them when needed. A credential
 * travels as JSON between CloudCredential and the desktop's secret store, with one entry per
 * provider. StoredTokenProvider keeps no credential of its own: each request loads the current
 * one, and a refresh saves its result before returning it. The refresh lock is shared by the whole
 * process, so separate provider objects for one account also take turns.
 */
#include "cloud/CloudCredentials.h"

#include "cloud/CloudJson.h"
#include "platform/SecretStore.h"

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

namespace varnelle {

namespace {

// 2001-01-01T00:00:00Z in Unix seconds: the epoch of the stored "expiresAt".
constexpr double kReferenceEpoch = 978307200.0;

} // namespace

// Missing optional values are left out instead of being written as null. The result holds the
// tokens in clear text, so it belongs in the secret store and not in a log.
std::string CloudCredential::toJson() const
{
    nlohmann::json j = nlohmann::json::object();
    j["accessToken"] = accessToken;
    if (refreshToken)
        j["refreshToken"] = *refreshToken;
    if (expiresAt) {
        const auto unix = std::chrono::duration<double>(expiresAt->time_since_epoch()).count();
        // Unix time 1700000000 is stored as 1700000000 - 978307200 = 721692800.
        j["expiresAt"] = unix - kReferenceEpoch;
    }
    j["scopes"] = scopes;
    return j.dump();
}

// Only the access token and the scopes are required. Failures throw DecodingError with texts that
// name the field and not its value, so no token ends up in a message.
CloudCredential CloudCredential::fromJson(const std::string& text)
{
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw DecodingError("a credential is not a JSON object");
    CloudCredential credential;
    credential.accessToken = cloudjson::requiredString(j, "accessToken");
    credential.refreshToken = cloudjson::optString(j, "refreshToken");
    const auto expires = j.find("expiresAt");
    // Both a missing key and an explicit null mean that no expiry is known, and accessToken() then
    // uses the token without a time check.
    if (expires != j.end() && !expires->is_null()) {
        if (!expires->is_number() || !std::isfinite(expires->get<double>()))
            throw DecodingError("\"expiresAt\" is not a number");
        const double unix = expires->get<double>() + kReferenceEpoch;
        if (std::fabs(unix) > 1e13)
            throw DecodingError("\"expiresAt\" is out of range");
        credential.expiresAt = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(unix)));
    }
    const auto* scopes = cloudjson::optArray(j, "scopes");
    if (!scopes)
        throw DecodingError("\"scopes\" is missing");
    for (const auto& scope : *scopes) {
        if (!scope.is_string())
            throw DecodingError("a scope is not text");
        credential.scopes.push_back(scope.get<std::string>());
    }
    return credential;
}

// Prints a fixed text and ignores the credential, so streaming one into a log cannot reveal its
// tokens.
std::ostream& operator<<(std::ostream& out, const CloudCredential&)
{
    return out << CloudCredential::kRedacted;
}

// GoogleTest picks this overload when it prints a value, which keeps tokens out of test failure
// output as well.
void PrintTo(const CloudCredential&, std::ostream* out)
{
    *out << CloudCredential::kRedacted;
}

std::optional<CloudCredential> InMemoryCloudTokenStore::load(CloudProviderID provider)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_credentials.find(provider);
    if (it == m_credentials.end())
        return std::nullopt;
    return it->second;
}

void InMemoryCloudTokenStore::save(const CloudCredential& credential, CloudProviderID provider)
{
    std::lock_guard lock(m_mutex);
    m_credentials[provider] = credential;
}

void InMemoryCloudTokenStore::remove(CloudProviderID provider)
{
    std::lock_guard lock(m_mutex);
    // Erasing a provider that has no entry does nothing, so remove can be repeated.
    m_credentials.erase(provider);
}

SecretServiceCloudTokenStore::SecretServiceCloudTokenStore(std::string service)
    : m_service(std::move(service))
{
}

// Keeps three outcomes apart: nothing stored gives nullopt, a failing secret store throws with its
// code, and an entry that cannot be parsed throws undecodable. Callers can thus tell an account
// that was never connected from one that cannot be read.
std::optional<CloudCredential> SecretServiceCloudTokenStore::load(CloudProviderID provider)
{
    std::optional<std::string> text;
    try {
        text = platform::SecretStore::lookup(m_service, std::string(rawValue(provider)));
    } catch (const platform::SecretStoreError& error) {
        throw CloudCredentialStoreError::keychain(error.code());
    }
    if (!text)
        return std::nullopt;
    try {
        return CloudCredential::fromJson(*text);
    } catch (const std::exception&) {
        // The parser's own message is dropped, since it may quote part of the stored secret.
        throw CloudCredentialStoreError::undecodable();
    }
}

// The provider's raw name is the lookup key shared by load, save and remove; changing it would
// orphan the entries already stored.
void SecretServiceCloudTokenStore::save(const CloudCredential& credential, CloudProviderID provider)
{
    const std::string account(rawValue(provider));
    try {
        platform::SecretStore::store(m_service, account, "Varnelle cloud account (" + account + ")",
                                     credential.toJson());
    } catch (const platform::SecretStoreError& error) {
        throw CloudCredentialStoreError::keychain(error.code());
    }
}

void SecretServiceCloudTokenStore::remove(CloudProviderID provider)
{
    try {
        platform::SecretStore::clear(m_service, std::string(rawValue(provider)));
    } catch (const platform::SecretStoreError& error) {
        throw CloudCredentialStoreError::keychain(error.code());
    }
}

namespace {

// Refreshes of one provider run one at a time in the process, so requests that find the same
// expired token share one exchange instead of spending the refresh token several times.
std::mutex& refreshMutex(CloudProviderID provider)
{
    // Indexed by the enum value, so the size has to cover every provider.
    static std::array<std::mutex, 3> mutexes;
    return mutexes[static_cast<size_t>(provider)];
}

} // namespace

StoredTokenProvider::StoredTokenProvider(CloudProviderID provider,
                                         std::shared_ptr<CloudTokenStore> store,
                                         std::shared_ptr<CloudTokenRefresher> refresher, Now now)
    : m_provider(provider), m_store(std::move(store)), m_refresher(std::move(refresher)),
      m_now(std::move(now))
{
}

// Turns a missing credential into a notConnected error, so the methods below can rely on having
// one.
CloudCredential StoredTokenProvider::loadOrThrow()
{
    auto credential = m_store->load(m_provider);
    if (!credential)
        throw CloudProviderError::notConnected();
    return *credential;
}

std::string StoredTokenProvider::accessToken()
{
    const auto credential = loadOrThrow();
    if (!credential.expiresAt)
        return credential.accessToken;
    // A token counts as expired from the exact second of its expiry, with no margin before it.
    if (*credential.expiresAt <= m_now())
        return refreshed(credential).accessToken;
    return credential.accessToken;
}

// For a caller whose token the service refused, whatever its expiry says. If the store already
// holds a different token, another request has replaced the refused one and no exchange is needed.
std::string StoredTokenProvider::accessToken(const std::string& afterRejecting)
{
    const auto credential = loadOrThrow();
    if (credential.accessToken != afterRejecting)
        return credential.accessToken;
    return refreshed(credential).accessToken;
}

std::string StoredTokenProvider::revocableToken()
{
    const auto credential = loadOrThrow();
    // The refresh token is preferred because it outlives the access token; the access token serves
    // only when there is no other.
    return credential.refreshToken.value_or(credential.accessToken);
}

// seen is the credential the caller found unusable. The lock is held through the exchange, so
// other refreshes for this provider wait for its result.
CloudCredential StoredTokenProvider::refreshed(const CloudCredential& seen)
{
    std::lock_guard lock(refreshMutex(m_provider));
    // Another request may have refreshed while this one waited: use its result.
    const auto current = loadOrThrow();
    // If two requests both see token A, the first exchanges it for B and saves it. The second then
    // gets the lock, loads B, finds that it differs from A and returns it without an exchange.
    if (current.accessToken != seen.accessToken)
        return current;
    // With no refresh token or no refresher there is nothing to exchange, and unauthorized tells
    // the caller that the account needs a new sign-in.
    if (!current.refreshToken || !m_refresher)
        throw CloudProviderError::unauthorized();
    auto fresh = m_refresher->refresh(current);
    // A provider that does not rotate refresh tokens answers without one; the old one stays
    // valid and must not be lost.
    if (!fresh.refreshToken)
        fresh.refreshToken = current.refreshToken;
    // Saved while the lock is still held; otherwise the next waiting request would load the old
    // token and exchange it again.
    m_store->save(fresh, m_provider);
    return fresh;
}

} // namespace varnelle
