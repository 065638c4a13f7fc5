/*
 * Builds and recognises one fixed sentence; matching its ending alone works whatever name stands
 * before it, as long as both functions share kKept.
 */
#include "core/text/LastCopyKept.h"

#include "core/text/PlainError.h"

namespace varnelle {

namespace {
constexpr std::string_view kKept = "Every other copy of this file was selected too, so this one "
                                   "was kept: a clean never takes your last copy.";
}

std::string lastCopyKeptSentence(std::string_view name)
{
    return PlainError::itemLine(name, kKept);
}

bool isLastCopyKeptSentence(std::string_view text)
{
    return text.ends_with(kKept);
}

} // namespace varnelle
