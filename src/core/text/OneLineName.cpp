/*
 * Makes names fit for a single line by replacing line-breaking and direction-changing characters
 * with spaces, then, in cleaned, cutting the result at a limit counted in characters as a person
 * sees them.
 */
#include "core/text/OneLineName.h"

#include "core/text/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace varnelle::OneLineName {

namespace {

bool breaksTheLine(UChar32 c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    switch (c) {
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
    case 0x061C: // Arabic letter mark
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
        return true;
    default:
        break;
    }
    // Embeddings and overrides (LRE, RLE, PDF, LRO, RLO) and isolates (LRI, RLI, FSI, PDI).
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::string flattened(std::string_view utf8)
{
    icu::UnicodeString text;
    // One space per code point: a CR LF pair becomes two spaces, and both count towards the limit
    // in cleaned.
    for (const UChar32 c : UnicodeText::scalars(utf8))
        text.append(breaksTheLine(c) ? UChar32{' '} : c);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string cleaned(std::string_view utf8, std::size_t limit)
{
    const std::string flat = flattened(utf8);
    auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(flat.data(), static_cast<int32_t>(flat.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        // Without break data, cut by code points: never longer than asked.
        std::string out;
        const auto all = UnicodeText::scalars(flat);
        icu::UnicodeString kept;
        for (std::size_t i = 0; i < all.size() && i < limit; ++i)
            kept.append(all[i]);
        kept.toUTF8String(out);
        return out;
    }
    // end moves one grapheme cluster per turn. With limit 3, "ab" runs out on the third next() and
    // comes back whole, while "abcd" stops with end = 3 and gives "abc".
    characters->setText(text);
    std::size_t count = 0;
    int32_t end = characters->first();
    while (count < limit) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE)
            return flat;
        end = next;
        ++count;
    }
    if (end >= text.length())
        return flat;
    // Break positions are UTF-16 offsets, so the cut is made in text, not in the UTF-8 bytes of
    // flat.
    std::string out;
    text.tempSubString(0, end).toUTF8String(out);
    return out;
}

} // namespace varnelle::OneLineName
