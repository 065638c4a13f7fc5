/*
 * Reads files whole through raw descriptors and turns their text into words and numbers.
 * readTextFile and readTextFileAt differ in how they open; both hand the descriptor to readAll,
 * which closes it. The number parsers trim first and demand that what remains is one number, so
 * trailing junk gives nullopt rather than a partial value. splitWhitespace, nthWord and trimmed
 * return views into the caller's text, which must outlive them.
 */
#include "platform/TextFile.h"

#include "platform/SystemError.h"

#include <charconv>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

// Takes over fd and closes it on both ways out, so callers must not use it again. A read error
// discards what was gathered before it.
std::optional<std::string> readAll(int fd, std::size_t limit)
{
    std::string out;
    char buffer[4096];
    while (out.size() < limit) {
        const auto got = retryOnInterrupt([&] { return ::read(fd, buffer, sizeof buffer); });
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // Whole chunks are appended, so the last one can overshoot: with a limit of 64 and a 100-byte
    // file, out holds 100 bytes here and is cut to 64.
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

} // namespace

std::optional<std::string> readTextFile(const std::filesystem::path& path, std::size_t limit)
{
    const int fd = retryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return std::nullopt;
    return readAll(fd, limit);
}

std::optional<std::string> readTextFileAt(int directoryFd, const char* relative, std::size_t limit)
{
    const int fd =
        retryOnInterrupt([&] { return ::openat(directoryFd, relative, O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return std::nullopt;
    return readAll(fd, limit);
}

std::vector<std::string_view> splitWhitespace(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
            ++i;
        const auto start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n')
            ++i;
        // Trailing whitespace leaves start at the end of the text; without this test "a " would
        // yield an extra empty word.
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

std::string_view nthWord(std::string_view text, std::size_t index)
{
    std::size_t i = 0;
    // No end condition is needed: each round either consumes a word or returns because the text
    // has run out.
    for (std::size_t word = 0;; ++word) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
            ++i;
        if (i == text.size())
            return {};
        const auto start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n')
            ++i;
        if (word == index)
            return text.substr(start, i - start);
    }
}

std::optional<std::int64_t> parseInt64(std::string_view text)
{
    text = trimmed(text);
    // from_chars accepts a minus sign but no plus, so the sign of "+5" has to go first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12kB" parses as 12 but leaves end at the 'k', so it is refused. A number too large for the
    // type sets error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parseUInt64(std::string_view text)
{
    // from_chars takes no minus sign for unsigned types, so "-1" gives nullopt instead of wrapping
    // round.
    text = trimmed(text);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<double> parseDouble(std::string_view text)
{
    // from_chars ignores the locale (Qt sets LC_ALL from the environment, strtod would not).
    text = trimmed(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool pathExists(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace varnelle::platform
