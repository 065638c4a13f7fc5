/*
 * Pairs each kind of failed process action with the sentence the person reads, which the
 * constructor copies into the base error.
 */
#include "core/process/ProcessActionError.h"

#include <string>

namespace varnelle {

ProcessActionError::ProcessActionError(Kind kind)
    : PlainLanguageError(std::string(descriptionOf(kind))), m_kind(kind)
{
}

std::string_view ProcessActionError::descriptionOf(Kind kind)
{
    switch (kind) {
    case Kind::forceQuitUnavailable:
        return "Varnelle couldn't force that app to close.";
    }
    return {};
}

} // namespace varnelle
