/*
 * Turns reverse-domain identifiers into names a person can read. friendly first asks
 * looksLikeBundleID and returns other names untouched; then it tries ever shorter prefixes on the
 * caller's resolver, and puts whatever the match leaves over, or the last piece when nothing
 * matches, through words. words works on code points rather than bytes, so letters outside ASCII
 * are classified too.
 */
#include "core/text/ItemDisplayName.h"

#include "core/text/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <vector>

namespace varnelle::ItemDisplayName {

namespace {

// Gives one more piece than there are separators: "a..b" yields "a", "" and "b". looksLikeBundleID
// needs the empty pieces in order to refuse such names.
std::vector<std::string> splitKeepingEmpty(std::string_view text, char sep)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(sep, start);
        if (end == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isUpper(UChar32 c)
{
    return u_isUUppercase(c);
}
bool isLower(UChar32 c)
{
    return u_isULowercase(c);
}
bool isNumber(UChar32 c)
{
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string toUtf8(const std::vector<UChar32>& chars)
{
    icu::UnicodeString s;
    for (auto c : chars)
        s.append(c);
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string capitalised(const std::vector<UChar32>& word)
{
    if (word.empty() || !isLower(word.front()))
        return toUtf8(word);
    // A capital further on marks a spelling such as "iPhone", which stays as it is.
    for (std::size_t i = 1; i < word.size(); ++i)
        if (isUpper(word[i]))
            return toUtf8(word);
    // Upper-casing goes through a string because one letter may become two, as "ß" becomes "SS".
    icu::UnicodeString first(word.front());
    first.toUpper();
    std::string out;
    first.toUTF8String(out);
    return out + toUtf8(std::vector<UChar32>(word.begin() + 1, word.end()));
}

} // namespace

bool looksLikeBundleID(std::string_view name)
{
    if (name.find(' ') != std::string_view::npos)
        return false;
    const auto pieces = splitKeepingEmpty(name, '.');
    if (pieces.size() < 3)
        return false;
    for (const auto& piece : pieces)
        if (piece.empty())
            return false;
    const auto first = asciiLower(pieces.front());
    for (auto prefix : reverseDNSPrefixes)
        if (first == prefix)
            return true;
    return false;
}

std::string words(std::string_view text)
{
    const auto chars = UnicodeText::scalars(text);
    std::vector<std::vector<UChar32>> result;
    std::vector<UChar32> current;
    bool currentStartsText = true;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const auto c = chars[i];
        if (c == '-' || c == '_' || c == ' ') {
            if (!current.empty())
                result.push_back(std::move(current));
            // A moved-from vector has no promised content; clear makes it surely empty for the
            // next word.
            current.clear();
            currentStartsText = false;
            continue;
        }
        if (isUpper(c) && !current.empty()) {
            const auto last = current.back();
            // Keeps a single small letter at the very start with its capital: "iCloudDrive" gives
            // "iCloud Drive", not "I Cloud Drive". A run of capitals is not split either, since
            // last must be a small letter or a number.
            const bool leadingSingleLower =
                currentStartsText && current.size() == 1 && isLower(current.front());
            if ((isLower(last) || isNumber(last)) && !leadingSingleLower) {
                result.push_back(std::move(current));
                current.clear();
                currentStartsText = false;
            }
        }
        current.push_back(c);
    }
    if (!current.empty())
        result.push_back(std::move(current));

    std::string out;
    for (const auto& word : result) {
        if (!out.empty())
            out += ' ';
        out += capitalised(word);
    }
    return out;
}

std::string friendly(std::string_view name, const AppResolver& resolveApp)
{
    if (!looksLikeBundleID(name))
        return std::string(name);
    const auto components = splitKeepingEmpty(name, '.');
    const auto c = components.size();
    // The longest prefix comes first. With "com.example.Editor.CacheFiles" and a resolver that
    // knows only "com.example.Editor", k = 4 misses and k = 3 matches, giving "Editor · Cache
    // Files". looksLikeBundleID has ensured at least three pieces, so the loop runs at least once.
    for (auto k = c; k >= 3; --k) {
        std::string candidate;
        for (std::size_t i = 0; i < k; ++i) {
            if (i > 0)
                candidate += '.';
            candidate += components[i];
        }
        const auto resolved = resolveApp ? resolveApp(candidate) : std::nullopt;
        if (!resolved || resolved->empty())
            continue;
        if (k == c)
            return *resolved;
        std::string rest;
        for (std::size_t i = k; i < c; ++i) {
            if (!rest.empty())
                rest += ' ';
            rest += components[i];
        }
        return *resolved + " \u00B7 " + words(rest);
    }
    return words(components.back());
}

} // namespace varnelle::ItemDisplayName
