/*
 * Looks up libcrypto's functions by name once per process and keeps either the whole table or the
 * reason there is none. Both public calls go through opened(), so whichever comes first does the
 * work and the other reads the same result. A failure is kept too, so later calls do not try
 * again.
 */
#include "platform/OpenSslCrypto.h"

#include "platform/LazyLibrary.h"

#include <optional>

namespace varnelle::platform {

namespace {

struct Opened {
    std::optional<OpenSslCrypto> api;
    std::string failure;
};

const Opened& opened()
{
    // A function-local static: opened once, and a second thread asking meanwhile waits for it.
    static const Opened value = [] {
        Opened out;
        LazyLibrary library("libcrypto.so.3");
        OpenSslCrypto api;
        decltype(&OPENSSL_init_crypto) init = nullptr;
        // The chain stops at the first name that does not resolve, so library.failure() is read
        // with no later lookup in between.
        const bool complete = library.resolve(init, "OPENSSL_init_crypto") &&
                              library.resolve(api.newDigestContext, "EVP_MD_CTX_new") &&
                              library.resolve(api.freeDigestContext, "EVP_MD_CTX_free") &&
                              library.resolve(api.sha256, "EVP_sha256") &&
                              library.resolve(api.md5, "EVP_md5") &&
                              library.resolve(api.digestInit, "EVP_DigestInit_ex") &&
                              library.resolve(api.digestUpdate, "EVP_DigestUpdate") &&
                              library.resolve(api.digestFinal, "EVP_DigestFinal_ex") &&
                              library.resolve(api.randomBytes, "RAND_bytes") &&
                              library.resolve(api.constantTimeCompare, "CRYPTO_memcmp");
        if (!complete) {
            out.failure = library.failure();
            return out;
        }
        // OPENSSL_init_crypto returns 1 on success. The table is copied into the result only past
        // this check.
        if (init(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) {
            out.failure = "OpenSSL's libcrypto could not be initialised";
            return out;
        }
        out.api = api;
        return out;
    }();
    return value;
}

} // namespace

const OpenSslCrypto* OpenSslCrypto::load()
{
    const Opened& o = opened();
    return o.api ? &*o.api : nullptr;
}

std::string OpenSslCrypto::failure()
{
    return opened().failure;
}

} // namespace varnelle::platform
