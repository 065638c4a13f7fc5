/*
 * Stores, reads and removes secrets through libsecret's synchronous calls, with the library loaded
 * at run time. Each operation first gets the function table from loadedApi, which throws if
 * loading failed, then passes the shared schema and the service and account attributes that
 * identify an item. Errors reported by libsecret go through raise, which turns them into
 * SecretStoreError and frees them. The calls block, possibly while the desktop asks for the
 * keyring to be unlocked.
 */
#include "platform/SecretStore.h"

#include "platform/LazyLibrary.h"

#include <libsecret/secret.h>

#include <cstring>

namespace varnelle::platform {

namespace {

const SecretSchema* schema()
{
    // The schema name and both attribute names identify stored items: changing any of them would
    // leave existing secrets unfound. The null name ends the attribute list.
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

// The keyring's library, opened at the first call: it brings GIO and a dozen libraries more,
// which the window's start does not need.
struct SecretApi {
    // decltype takes each signature from the header without calling the function, so the pointers
    // stay in step with libsecret's declarations.
    decltype(&secret_password_lookup_sync) lookup = nullptr;
    decltype(&secret_password_store_sync) store = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_password_free) free = nullptr;
    std::string failure;
};

const SecretApi& api()
{
    // Initialised once, even with several threads calling. A failed load is kept as well, so it is
    // not tried again while the process runs.
    static const SecretApi value = [] {
        SecretApi api;
        LazyLibrary library("libsecret-1.so.0");
        const bool complete = library.resolve(api.lookup, "secret_password_lookup_sync") &&
                              library.resolve(api.store, "secret_password_store_sync") &&
                              library.resolve(api.clear, "secret_password_clear_sync") &&
                              library.resolve(api.free, "secret_password_free");
        if (!complete) {
            // Drops pointers already resolved, so a null `lookup` alone means the table is
            // unusable. The reset must precede the failure text, which it would otherwise erase.
            api = SecretApi{};
            api.failure = library.failure();
        }
        return api;
    }();
    return value;
}

// The library's functions, or the error every keyring call gives without them.
const SecretApi& loadedApi(const char* what)
{
    const SecretApi& loaded = api();
    if (!loaded.lookup)
        throw SecretStoreError(-1, std::string(what) +
                                       ": the keyring library could not be loaded (" +
                                       loaded.failure + ")");
    return loaded;
}

// Takes ownership of `error`, which may be null; code and text are copied out before it is freed.
[[noreturn]] void raise(GError* error, const char* what)
{
    const int code = error ? error->code : -1;
    const std::string message =
        std::string(what) + ": " + (error && error->message ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    // A code of 0 becomes -1, so the exception does not carry a number that reads as success.
    throw SecretStoreError(code == 0 ? -1 : code, message);
}

} // namespace

std::optional<std::string> SecretStore::lookup(const std::string& service,
                                               const std::string& account)
{
    const char* what = "the keyring could not be read";
    const SecretApi& keyring = loadedApi(what);
    GError* error = nullptr;
    // The attributes are name and value pairs in a variable argument list; the closing nullptr
    // ends it and must stay.
    gchar* secret = keyring.lookup(schema(), nullptr, &error, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
    // A null secret comes back both on failure and when no item matches, so the error is tested
    // first.
    if (error)
        raise(error, what);
    if (!secret)
        return std::nullopt;
    std::string value(secret);
    keyring.free(secret); // wipes the copy libsecret made
    return value;
}

void SecretStore::store(const std::string& service, const std::string& account,
                        const std::string& label, const std::string& secret)
{
    const char* what = "the keyring could not be written";
    const SecretApi& keyring = loadedApi(what);
    GError* error = nullptr;
    // An item with the same attributes is replaced; the label is only the name shown to the person
    // and takes no part in lookups.
    const gboolean ok =
        keyring.store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                      &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    // A refusal without an error object still throws, as "unknown error" with code -1.
    if (error || !ok)
        raise(error, what);
}

void SecretStore::clear(const std::string& service, const std::string& account)
{
    const char* what = "the keyring item could not be removed";
    const SecretApi& keyring = loadedApi(what);
    GError* error = nullptr;
    // The returned flag is false also when nothing matched, so it is ignored and only `error`
    // decides.
    keyring.clear(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                  nullptr);
    if (error)
        raise(error, what);
}

} // namespace varnelle::platform
