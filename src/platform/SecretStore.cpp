#include "platform/SecretStore.h"

#include <libsecret/secret.h>

#include <cstring>

namespace varnelle::platform {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema value = {"org.varnelle.Secret",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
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

[[noreturn]] void raise(GError* error, const char* what)
{
    const int code = error ? error->code : -1;
    const std::string message =
        std::string(what) + ": " + (error && error->message ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    throw SecretStoreError(code == 0 ? -1 : code, message);
}

} // namespace

std::optional<std::string> SecretStore::lookup(const std::string& service,
                                               const std::string& account)
{
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(
        schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error)
        raise(error, "the keyring could not be read");
    if (!secret)
        return std::nullopt;
    std::string value(secret);
    secret_password_free(secret); // wipes the copy libsecret made
    return value;
}

void SecretStore::store(const std::string& service, const std::string& account,
                        const std::string& label, const std::string& secret)
{
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
        "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error || !ok)
        raise(error, "the keyring could not be written");
}

void SecretStore::clear(const std::string& service, const std::string& account)
{
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    if (error)
        raise(error, "the keyring item could not be removed");
}

} // namespace varnelle::platform
