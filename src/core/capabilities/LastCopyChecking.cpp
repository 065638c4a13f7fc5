/*
 * Builds the sentence telling the person why a clean kept the named file although it was selected.
 */
#include "core/capabilities/LastCopyChecking.h"

#include "core/text/PlainError.h"

namespace varnelle {

std::string lastCopyKeptSentence(std::string_view name)
{
    return PlainError::itemLine(
        name, "Every other copy of this file was selected too, so this one was kept: a clean "
              "never takes your last copy.");
}

} // namespace varnelle
