#include "cloud/RefreshTokenKeeper.h"

// GLib names a member "signals", which Qt defines as a macro: GLib comes first.
#include <libsecret/secret.h>

#include "cloud/HttpExchange.h"

namespace varnelle {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema value = {
        "com.brinmoor.varnelle.Account",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &value;
}

constexpr const char* purpose = "refresh-token";

void forget(GError* error)
{
    if (error) {
        // The message names the bus or the collection, never the secret.
        qCInfo(cloudLog, "Secret Service unavailable: %d", error->code);
        g_error_free(error);
    }
}

} // namespace

std::optional<std::string> SecretServiceTokenKeeper::load()
{
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(schema(), nullptr, &error, "purpose", purpose, nullptr);
    forget(error);
    if (!secret)
        return std::nullopt;
    std::string token(secret);
    secret_password_free(secret);
    return token.empty() ? std::nullopt : std::optional(std::move(token));
}

bool SecretServiceTokenKeeper::save(const std::string& token)
{
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Varnelle account",
                                   token.c_str(), nullptr, &error, "purpose", purpose, nullptr);
    forget(error);
    return stored;
}

void SecretServiceTokenKeeper::clear()
{
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "purpose", purpose, nullptr);
    forget(error);
}

} // namespace varnelle
