#include "core/TextCase.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace varnelle {

std::string lowercased(std::string_view utf8)
{
    // Plain ASCII is by far the common case (paths, switches); skip ICU for it.
    bool ascii = true;
    for (unsigned char c : utf8)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        std::string out(utf8);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace varnelle
