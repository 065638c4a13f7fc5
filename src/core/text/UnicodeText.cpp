/*
 * Works on UTF-8 text by decoding it into code points, testing or dropping some of them, and
 * encoding the rest again. The filters share the decoder and the encoder below, so malformed input
 * comes out as U+FFFD or is dropped, but never stops them. Lower-casing goes through ICU's own
 * string type instead, after a shortcut for ASCII.
 */
#include "core/text/UnicodeText.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <vector>

namespace varnelle::UnicodeText {

std::vector<UChar32> scalars(std::string_view utf8)
{
    std::vector<UChar32> out;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        // U8_NEXT moves i past what it read and sets c negative for a malformed sequence, so the
        // loop always advances.
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        out.push_back(c < 0 ? 0xFFFD : c);
    }
    return out;
}

namespace {

// Adds nothing when c cannot be encoded.
void append(std::string& out, UChar32 c)
{
    char buffer[U8_MAX_LENGTH];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), n, U8_MAX_LENGTH, c, error);
    if (!error)
        out.append(buffer, static_cast<std::size_t>(n));
}

bool isSpaceOrTab(UChar32 c)
{
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

} // namespace

std::string lowercased(std::string_view utf8)
{
    // Plain ASCII (process and program names, mostly) lowercases letter by letter: in the
    // root locale Unicode's lowercase of an ASCII character is the ASCII one.
    if (std::all_of(utf8.begin(), utf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(utf8);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The root locale keeps the result independent of the user's language: "I" becomes "i" even
    // under Turkish settings.
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string alphanumericsOnly(std::string_view utf8)
{
    std::string out;
    // Marks are kept so that a letter followed by a combining accent keeps its accent.
    for (const auto c : scalars(utf8))
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0)
            append(out, c);
    return out;
}

std::string trimmedSpacesAndTabs(std::string_view utf8)
{
    const auto all = scalars(utf8);
    std::size_t first = 0;
    std::size_t last = all.size();
    while (first < last && isSpaceOrTab(all[first]))
        ++first;
    // Stopping at first keeps all-blank text from running below zero; it yields an empty string.
    while (last > first && isSpaceOrTab(all[last - 1]))
        --last;
    std::string out;
    for (std::size_t i = first; i < last; ++i)
        append(out, all[i]);
    return out;
}

} // namespace varnelle::UnicodeText
