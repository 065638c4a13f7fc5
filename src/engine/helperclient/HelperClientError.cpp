/*
 * Builds the two kinds of helper failure: one carries the text it is given, the other a fixed
 * sentence.
 */
#include "engine/helperclient/HelperClientError.h"

#include <utility>

namespace varnelle {

HelperClientError HelperClientError::refused(std::string text)
{
    return HelperClientError(Kind::refused, std::move(text));
}

HelperClientError HelperClientError::unreachable()
{
    return HelperClientError(
        Kind::unreachable,
        "Varnelle's helper isn't responding. Try removing and reinstalling it in Tools.");
}

} // namespace varnelle
