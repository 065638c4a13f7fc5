/*
 * Turns file bytes into a hex digest by feeding each chunk read to an OpenSSL EVP context.
 * `ofFile` opens and checks a path, then hands the descriptor to `ofDescriptor`, which reads on
 * from wherever the descriptor stands and neither rewinds nor closes it. That lets a caller seek
 * first and digest just the end of a file.
 */
#include "engine/duplicates/FileDigest.h"

#include "platform/OpenSslCrypto.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle {

namespace {

struct ContextDeleter {
    const platform::OpenSslCrypto* crypto;
    void operator()(EVP_MD_CTX* context) const { crypto->freeDigestContext(context); }
};

// Two characters per byte, high half first: 0xa7 gives index 10, 'a', then index 7, '7'.
std::string hex(const unsigned char* bytes, unsigned int length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(length * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return out;
}

} // namespace

std::optional<std::string> FileDigest::ofDescriptor(int fd, Algorithm algorithm, std::int64_t limit,
                                                    std::size_t chunk,
                                                    const std::function<bool()>& shouldStop)
{
    // Without the library no file has a digest, as when a file cannot be read.
    const platform::OpenSslCrypto* crypto = platform::OpenSslCrypto::load();
    if (!crypto)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(crypto->newDigestContext(),
                                                        ContextDeleter{crypto});
    if (!context)
        return std::nullopt;
    const EVP_MD* md = algorithm == Algorithm::sha256 ? crypto->sha256() : crypto->md5();
    if (crypto->digestInit(context.get(), md, nullptr) != 1)
        return std::nullopt;

    // One buffer per thread that grows but never shrinks, so it may be longer than `chunk`; reads
    // are bounded by `want`, not by its size.
    thread_local std::vector<unsigned char> buffer;
    if (buffer.size() < chunk)
        buffer.resize(chunk);
    std::int64_t remaining = limit;
    for (;;) {
        std::size_t want = chunk;
        if (limit >= 0) {
            if (remaining <= 0)
                break;
            // Short reads are allowed for: with a limit and chunk of 262,144, a read of 200,000
            // leaves 62,144 to ask for next.
            want = static_cast<std::size_t>(
                std::min<std::int64_t>(remaining, static_cast<std::int64_t>(chunk)));
        }
        ssize_t n = ::read(fd, buffer.data(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the end, or a read error: the data ends here
        if (crypto->digestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) != 1)
            return std::nullopt;
        if (limit >= 0)
            remaining -= n;
        // Checked after the update, so a stop during the last chunk also drops the digest.
        if (shouldStop && shouldStop())
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto->digestFinal(context.get(), digest, &length) != 1)
        return std::nullopt;
    return hex(digest, length);
}

std::optional<std::string> FileDigest::ofFile(const std::string& path, Algorithm algorithm)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the regular-file check
    // below then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    auto digest = ofDescriptor(fd, algorithm, -1, 1 << 20);
    ::close(fd);
    return digest;
}

} // namespace varnelle
