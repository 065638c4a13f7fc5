#include "cloud/RefreshTokenKeeper.h"

#include "cloud/HttpExchange.h"
#include "platform/SecretStore.h"

namespace varnelle {

namespace {

constexpr const char* service = "com.brinmoor.varnelle.Account";
constexpr const char* account = "refresh-token";

void note(const platform::SecretStoreError& error)
{
    // Only the code: the keyring's message names the bus or the collection, never the secret,
    // but there is no need to carry even that into the log.
    qCInfo(cloudLog, "Secret Service unavailable: %d", error.code());
}

} // namespace

std::optional<std::string> SecretServiceTokenKeeper::load()
{
    try {
        auto token = platform::SecretStore::lookup(service, account);
        if (!token || token->empty())
            return std::nullopt;
        return token;
    } catch (const platform::SecretStoreError& error) {
        note(error);
        return std::nullopt;
    }
}

bool SecretServiceTokenKeeper::save(const std::string& token)
{
    try {
        platform::SecretStore::store(service, account, "Varnelle account", token);
        return true;
    } catch (const platform::SecretStoreError& error) {
        note(error);
        return false;
    }
}

void SecretServiceTokenKeeper::clear()
{
    try {
        platform::SecretStore::clear(service, account);
    } catch (const platform::SecretStoreError& error) {
        note(error);
    }
}

} // namespace varnelle
