/*
 * Reads desktop entry text into named groups of key=value pairs and answers typed questions about
 * them. Parsing stores the values raw, with their escapes; these are undone only when a value is
 * asked for, because a list must be split while its escaped semicolons can still be told from
 * separators. Localized lookups try the keys for a locale from the most to the least specific,
 * then the plain key. The Exec value goes through two stages, first the general escapes and then
 * its own quoting rules. A missing key, or a value that cannot be interpreted, gives nullopt.
 */
#include "platform/DesktopEntry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelle::platform {
namespace {

std::string_view trimSpaces(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool isKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// A key is [A-Za-z0-9-]+ with an optional [locale] of printable characters after it.
bool isValidKey(std::string_view key)
{
    const auto bracket = key.find('[');
    const auto base = key.substr(0, bracket);
    if (base.empty() || !std::all_of(base.begin(), base.end(), isKeyCharacter))
        return false;
    if (bracket == std::string_view::npos)
        return true;
    // What follows the bracket must be at least one character and the closing one: "Name[de]"
    // leaves "de]" and passes, "Name[]" leaves "]" and fails.
    const auto locale = key.substr(bracket + 1);
    return locale.size() >= 2 && locale.back() == ']' &&
           locale.substr(0, locale.size() - 1).find_first_of("[] ") == std::string_view::npos;
}

struct LocaleParts {
    std::string lang, country, modifier;
};

// Takes the parts off from the right, modifier first, then encoding, then country, so each search
// sees only what is left. "sr_RS.UTF-8@latin" gives lang "sr", country "RS" and modifier "latin".
// Parts that are absent stay empty.
LocaleParts splitLocale(std::string_view locale)
{
    LocaleParts parts;
    std::string_view rest = locale;
    if (auto at = rest.find('@'); at != std::string_view::npos) {
        parts.modifier = std::string(rest.substr(at + 1));
        rest = rest.substr(0, at);
    }
    if (auto dot = rest.find('.'); dot != std::string_view::npos)
        rest = rest.substr(0, dot); // the encoding plays no part in matching
    if (auto underscore = rest.find('_'); underscore != std::string_view::npos) {
        parts.country = std::string(rest.substr(underscore + 1));
        rest = rest.substr(0, underscore);
    }
    parts.lang = std::string(rest);
    return parts;
}

// The keys to try for a locale, best first.
std::vector<std::string> localeCandidates(std::string_view locale)
{
    // For "sr_RS@latin" the order is sr_RS@latin, sr_RS, sr@latin, sr. Without a language there is
    // nothing to try, and callers fall back to the plain key.
    const auto p = splitLocale(locale);
    std::vector<std::string> out;
    if (p.lang.empty())
        return out;
    if (!p.country.empty() && !p.modifier.empty())
        out.push_back(p.lang + "_" + p.country + "@" + p.modifier);
    if (!p.country.empty())
        out.push_back(p.lang + "_" + p.country);
    if (!p.modifier.empty())
        out.push_back(p.lang + "@" + p.modifier);
    out.push_back(p.lang);
    return out;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, std::string* error)
{
    DesktopEntry entry;
    Group* current = nullptr;
    int lineNumber = 0;
    // Every rejection goes through here, so the message names the line being read, counted from 1.
    // The caller may pass no error string.
    const auto reject = [&](const std::string& why) -> std::optional<DesktopEntry> {
        if (error)
            *error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    // A UTF-8 byte order mark would hide the bracket of a group header on the first line and get
    // the text rejected.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    while (!text.empty()) {
        ++lineNumber;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; the rest then becomes empty and the loop ends after
        // this line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto trimmed = trimSpaces(line);
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        if (trimmed.front() == '[') {
            // The shortest header has one character between its brackets, so "[]" is refused.
            if (trimmed.back() != ']' || trimmed.size() < 3)
                return reject("malformed group header");
            const auto name = trimmed.substr(1, trimmed.size() - 2);
            if (name.find_first_of("[]") != std::string_view::npos ||
                std::any_of(name.begin(), name.end(),
                            [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
                return reject("malformed group header");
            // A group that appears twice is continued, not replaced: its later keys join the
            // earlier ones.
            auto it = std::find_if(entry.m_groups.begin(), entry.m_groups.end(),
                                   [&](const auto& g) { return g.first == name; });
            if (it == entry.m_groups.end()) {
                entry.m_groups.emplace_back(std::string(name), Group{});
                // Taken after the append, since growing the list may move the groups it already
                // holds.
                current = &entry.m_groups.back().second;
            } else {
                current = &it->second;
            }
            continue;
        }
        // Splits at the first equals sign, so a value may contain more of them: "Exec=env A=1 app"
        // has the value "env A=1 app".
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            return reject("a line that is not key=value");
        if (!current)
            return reject("an entry before the first group");
        const auto key = trimSpaces(line.substr(0, eq));
        if (!isValidKey(key))
            return reject("malformed key \"" + std::string(key) + "\"");
        // Only the blanks after the equals sign go; those at the end of the line belong to the
        // value. When a key is repeated within a group, the last value stands.
        auto value = line.substr(eq + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        (*current)[std::string(key)] = std::string(value);
    }
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::load(const std::filesystem::path& path,
                                               std::string* error)
{
    constexpr std::size_t kLimit = 1 << 20;
    const auto fail = [&](const char* why) -> std::optional<DesktopEntry> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Non-blocking, so a link to a FIFO cannot hang the reader; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail("cannot be opened");
    struct stat st {};
    // Checked on the open descriptor rather than on the path, so the answer is about the very file
    // that is then read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    // Refuses a large file before reading any of it. Exactly 1048576 bytes is still accepted.
    if (st.st_size > static_cast<off_t>(kLimit)) {
        ::close(fd);
        return fail("larger than 1 MiB");
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // The size from fstat may be out of date if the file grows meanwhile, so the limit is
        // checked again on what was really read.
        if (text.size() > kLimit) {
            ::close(fd);
            return fail("larger than 1 MiB");
        }
    }
    ::close(fd);
    return parse(text, error);
}

// The first variable that is set and not empty decides, even when it names the C locale: LC_ALL=C
// gives an empty result although LANG may hold "de_DE.UTF-8". An empty result makes the localized
// lookups use the plain keys.
std::string DesktopEntry::currentLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            const std::string locale(value);
            // The prefix test covers forms with an encoding, such as "C.UTF-8".
            if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0)
                return {};
            return locale;
        }
    }
    return {};
}

std::vector<std::string> DesktopEntry::currentDesktops()
{
    std::vector<std::string> out;
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    if (!value)
        return out;
    std::string_view rest(value);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // Empty parts are dropped, so "A::B" gives A and B.
        if (auto part = rest.substr(0, colon); !part.empty())
            out.emplace_back(part);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return out;
}

std::vector<std::string> DesktopEntry::groups() const
{
    std::vector<std::string> out;
    for (const auto& group : m_groups)
        out.push_back(group.first);
    return out;
}

bool DesktopEntry::hasGroup(std::string_view group) const
{
    return findGroup(group) != nullptr;
}

// Returns a pointer into this entry's own groups, or null when there is no such group, which lets
// callers tell a missing group from an empty one.
const DesktopEntry::Group* DesktopEntry::findGroup(std::string_view group) const
{
    for (const auto& g : m_groups)
        if (g.first == group)
            return &g.second;
    return nullptr;
}

std::optional<std::string> DesktopEntry::rawValue(std::string_view key,
                                                  std::string_view group) const
{
    const auto* g = findGroup(group);
    if (!g)
        return std::nullopt;
    auto it = g->find(key);
    if (it == g->end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> DesktopEntry::localizedRaw(std::string_view key, std::string_view locale,
                                                      std::string_view group) const
{
    // The search stays within one group. With the locale "de_AT" it looks for key[de_AT], then
    // key[de], and the first one present wins even if its value is empty.
    for (const auto& candidate : localeCandidates(locale)) {
        if (auto value = rawValue(std::string(key) + "[" + candidate + "]", group))
            return value;
    }
    return rawValue(key, group);
}

std::optional<std::string> DesktopEntry::string(std::string_view key, std::string_view group) const
{
    auto raw = rawValue(key, group);
    if (!raw)
        return std::nullopt;
    return unescape(*raw);
}

std::optional<std::string> DesktopEntry::localeString(std::string_view key, std::string_view locale,
                                                      std::string_view group) const
{
    auto raw = localizedRaw(key, locale, group);
    if (!raw)
        return std::nullopt;
    return unescape(*raw);
}

std::optional<bool> DesktopEntry::boolean(std::string_view key, std::string_view group) const
{
    auto raw = rawValue(key, group);
    if (!raw)
        return std::nullopt;
    // Blanks around the word are ignored. Anything but these four spellings gives nullopt, the
    // same as a missing key, so the caller chooses the default for both.
    const auto value = trimSpaces(*raw);
    if (value == "true" || value == "1")
        return true;
    if (value == "false" || value == "0")
        return false;
    return std::nullopt;
}

std::optional<std::vector<std::string>> DesktopEntry::strings(std::string_view key,
                                                              std::string_view group) const
{
    auto raw = rawValue(key, group);
    if (!raw)
        return std::nullopt;
    // The raw value is passed on, not the unescaped one: splitList undoes the escapes of each item
    // itself, and doing it twice would change items that hold backslashes.
    return splitList(*raw);
}

std::optional<std::vector<std::string>> DesktopEntry::localeStrings(std::string_view key,
                                                                    std::string_view locale,
                                                                    std::string_view group) const
{
    auto raw = localizedRaw(key, locale, group);
    if (!raw)
        return std::nullopt;
    return splitList(*raw);
}

// One desktop in common is enough for a match. With an empty list of desktops nothing matches, so
// an entry with OnlyShowIn is hidden and one with NotShowIn is shown.
bool DesktopEntry::isShownIn(const std::vector<std::string>& desktops) const
{
    const auto matches = [&](const std::vector<std::string>& listed) {
        return std::any_of(desktops.begin(), desktops.end(), [&](const std::string& d) {
            return std::find(listed.begin(), listed.end(), d) != listed.end();
        });
    };
    // When present, OnlyShowIn decides alone and NotShowIn is not looked at.
    if (auto only = strings("OnlyShowIn"))
        return matches(*only);
    if (auto hidden = strings("NotShowIn"))
        return !matches(*hidden);
    return true;
}

std::optional<std::vector<std::string>> DesktopEntry::execArguments() const
{
    // The escapes of the format come off here, before splitExec undoes the quoting. So "\\$x" in
    // quotes in the file becomes "\$x" after this step and the word $x after the next.
    auto value = string("Exec");
    if (!value)
        return std::nullopt;
    return splitExec(*value);
}

std::string DesktopEntry::unescape(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default: // not an escape of this format: keep it as written
            out += '\\';
            out += value[i];
        }
    }
    return out;
}

// Splits at unescaped semicolons, then unescapes each item. A closing semicolon adds no item:
// "a;b;" and "a;b" both give a and b, whereas "a;;b" has an empty item in the middle. An empty
// value gives an empty list.
std::vector<std::string> DesktopEntry::splitList(std::string_view value)
{
    std::vector<std::string> out;
    std::string current;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            if (value[i + 1] == ';') {
                current += ';';
                ++i;
                continue;
            }
            // Other escapes are copied as a pair for unescape to handle. Skipping the second
            // character matters for an escaped backslash: in "a\\;b" the semicolon is a separator,
            // and the items are "a\" and "b".
            current += value[i];
            current += value[++i];
            continue;
        }
        if (value[i] == ';') {
            out.push_back(unescape(current));
            current.clear();
            continue;
        }
        current += value[i];
    }
    if (!current.empty())
        out.push_back(unescape(current));
    return out;
}

// Splits a command line into words by the quoting rules of Exec, dropping field codes. Gives
// nullopt for an unclosed quote or a quoted text that ends in a backslash; a value of blanks or
// field codes alone gives an empty list instead. For example, app --name="My App" %U gives the two
// words app and --name=My App.
std::optional<std::vector<std::string>> DesktopEntry::splitExec(std::string_view value)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;   // a word has begun (it may still be empty, as "" is)
    bool keepWord = false; // the word holds text or quotes, not only field codes
    bool quoted = false;
    // Ends the current word and resets the state for the next. A word made only of field codes,
    // such as %U, is dropped, while "" is kept as an empty argument.
    const auto finish = [&] {
        if (inWord && keepWord)
            words.push_back(word);
        word.clear();
        inWord = keepWord = false;
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                if (i + 1 == value.size())
                    return std::nullopt;
                const char next = value[i + 1];
                // Within quotes a backslash escapes only these four characters; before any other
                // it is kept, and the next round adds the character after it.
                if (next == '"' || next == '`' || next == '$' || next == '\\') {
                    word += next;
                    ++i;
                } else {
                    word += c;
                }
            } else {
                word += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
            continue;
        }
        inWord = true;
        if (c == '"') {
            // Quotes may open and close inside a word: the text on either side joins up, because
            // only an unquoted blank ends a word.
            quoted = true;
            keepWord = true;
            continue;
        }
        // The character after the percent sign is consumed along with it, so "100%%" becomes
        // "100%" and "--file=%f" becomes "--file=". A percent sign at the very end is kept as
        // text.
        if (c == '%' && i + 1 < value.size()) {
            const char code = value[++i];
            if (code == '%') {
                word += '%';
                keepWord = true;
            }
            continue; // any other field code expands to nothing here
        }
        word += c;
        keepWord = true;
    }
    if (quoted)
        return std::nullopt;
    // The last word has no blank after it to end it.
    finish();
    return words;
}

} // namespace varnelle::platform
