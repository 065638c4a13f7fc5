/*
 * Turns the text of a systemd unit file into an ordered list of section, key and value, and
 * answers lookups from it. load reads a regular file of limited size and hands its text to parse;
 * values and value then search the list, where order matters because an empty assignment cancels
 * earlier ones. splitCommand and execProgram don't use that list: they work on a command line the
 * caller passes in.
 */
#include "platform/SystemdUnitFile.h"

#include "platform/TextFile.h"

#include <cctype>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle::platform {

namespace {

// Only load applies this limit; a file of exactly 1048576 bytes still passes.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// An empty key is refused, so a line such as "=x" makes parse fail. The cast is needed because
// isalnum is undefined for the negative values a plain char can hold.
bool isValidKey(std::string_view key)
{
    if (key.empty())
        return false;
    for (char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

} // namespace

std::optional<SystemdUnitFile> SystemdUnitFile::parse(std::string_view text)
{
    SystemdUnitFile file;
    std::optional<std::string> section;
    std::string pending; // a value continued over several lines
    std::string pendingKey;
    bool continuing = false;

    std::size_t start = 0;
    // The bound is inclusive, so text ending in a newline yields one last empty line, which also
    // closes a value whose backslash stood just before that newline.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        // A blank line ends the value too, as it has no backslash. section is set here, since only
        // an assignment inside a section starts a continuation.
        if (continuing) {
            const auto piece = trimmed(line);
            // Comment lines inside a continued value are skipped, as systemd does.
            if (!piece.empty() && (piece.front() == '#' || piece.front() == ';'))
                continue;
            if (!piece.empty() && piece.back() == '\\') {
                pending += ' ';
                pending += piece.substr(0, piece.size() - 1);
                continue;
            }
            pending += ' ';
            pending += piece;
            file.m_assignments.push_back({*section, pendingKey, std::string(trimmed(pending))});
            continuing = false;
            continue;
        }

        const auto content = trimmed(line);
        if (content.empty() || content.front() == '#' || content.front() == ';')
            continue;
        if (content.front() == '[') {
            if (content.back() != ']' || content.size() < 3)
                return std::nullopt;
            section = std::string(content.substr(1, content.size() - 2));
            continue;
        }
        // Splitting at the first '=' leaves later ones in the value: "Environment=A=B" gives
        // "A=B".
        const auto eq = content.find('=');
        if (eq == std::string_view::npos || !section)
            return std::nullopt;
        const auto key = trimmed(content.substr(0, eq));
        if (!isValidKey(key))
            return std::nullopt;
        auto value = trimmed(content.substr(eq + 1));
        // The backslash is dropped and the next piece joined with a space: "/bin/a \" followed by
        // "-x" is stored as "/bin/a -x".
        if (!value.empty() && value.back() == '\\') {
            pendingKey = std::string(key);
            pending = std::string(trimmed(value.substr(0, value.size() - 1)));
            continuing = true;
            continue;
        }
        file.m_assignments.push_back({*section, std::string(key), std::string(value)});
    }
    if (continuing)
        file.m_assignments.push_back({*section, pendingKey, std::string(trimmed(pending))});
    return file;
}

std::optional<SystemdUnitFile> SystemdUnitFile::load(const std::filesystem::path& path)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could turn it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked again while reading because the file may grow after fstat.
        if (text.size() > kMaxFileBytes) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return parse(text);
}

std::vector<std::string> SystemdUnitFile::values(std::string_view section,
                                                 std::string_view key) const
{
    std::vector<std::string> out;
    for (const auto& a : m_assignments) {
        if (a.section != section || a.key != key)
            continue;
        // An empty assignment discards the values before it: "a", "", "b" yields only "b".
        if (a.value.empty())
            out.clear();
        else
            out.push_back(a.value);
    }
    return out;
}

// The last value left after resets wins; a final empty assignment gives none.
std::optional<std::string> SystemdUnitFile::value(std::string_view section,
                                                  std::string_view key) const
{
    auto all = values(section, key);
    if (all.empty())
        return std::nullopt;
    return all.back();
}

// quote holds the open quote character, or 0 outside quotes. Quotes may open inside a word, so a"b
// c"d is one word, ab cd, and a bare "" gives an empty word. A backslash keeps the next character
// as it is, within either kind of quote too.
std::optional<std::vector<std::string>> SystemdUnitFile::splitCommand(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        char quote = 0;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (quote) {
                if (c == quote) {
                    quote = 0;
                    continue;
                }
                if (c == '\\' && i + 1 < line.size()) {
                    word += line[++i];
                    continue;
                }
                word += c;
                continue;
            }
            if (c == ' ' || c == '\t')
                break;
            if (c == '"' || c == '\'') {
                quote = c;
                continue;
            }
            if (c == '\\') {
                if (i + 1 >= line.size())
                    return std::nullopt;
                word += line[++i];
                continue;
            }
            word += c;
        }
        if (quote)
            return std::nullopt;
        words.push_back(std::move(word));
    }
    return words;
}

std::optional<std::string> SystemdUnitFile::execProgram(std::string_view execLine)
{
    auto line = trimmed(execLine);
    // Prefixes go in any number and order: "-/bin/a -x" gives "/bin/a". The whole line must still
    // split, so an unclosed quote in a later argument gives none.
    while (!line.empty() && std::string_view("@-:+!").find(line.front()) != std::string_view::npos)
        line.remove_prefix(1);
    auto words = splitCommand(line);
    if (!words || words->empty() || words->front().empty())
        return std::nullopt;
    return words->front();
}

} // namespace varnelle::platform
