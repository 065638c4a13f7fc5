#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

namespace varnelle::platform {

// The few functions of OpenSSL's libcrypto the program uses (file digests, random bytes, a
// comparison that takes as long whatever the bytes), from the library opened at its first
// use rather than by the loader at start: it is the largest library the program would
// otherwise load and relocate before the window's first frame, which needs none of it.
//
// Opening it first tells OpenSSL to register no exit handler: threads of Qt's network stack
// and of the thread pools can still be ending as the process ends, and a libcrypto that freed
// its locks at exit would crash them. OpenSSL takes the first initialisation's word for it,
// and Qt's TLS support initialises libcrypto too once loaded, so every HTTPS request this
// program makes calls load() before Qt sees it.
struct OpenSslCrypto {
    decltype(&EVP_MD_CTX_new) newDigestContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeDigestContext = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_md5) md5 = nullptr;
    decltype(&EVP_DigestInit_ex) digestInit = nullptr;
    decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
    decltype(&EVP_DigestFinal_ex) digestFinal = nullptr;
    decltype(&RAND_bytes) randomBytes = nullptr;
    decltype(&CRYPTO_memcmp) constantTimeCompare = nullptr;

    // The library, opened and initialised once per process (from any thread); null when it
    // cannot be opened or lacks one of the functions, and failure() then says why.
    static const OpenSslCrypto* load();
    static std::string failure();
};

} // namespace varnelle::platform
