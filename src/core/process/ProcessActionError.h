#pragma once

#include "core/base/Errors.h"

#include <string_view>

namespace varnelle {

// The failure of a process action that the implementer does not offer.
class ProcessActionError : public PlainLanguageError {
public:
    enum class Kind { forceQuitUnavailable };

    explicit ProcessActionError(Kind kind);

    Kind kind() const noexcept { return m_kind; }

    static std::string_view descriptionOf(Kind kind);

private:
    Kind m_kind;
};

} // namespace varnelle
