#pragma once

#include "core/base/Errors.h"

#include <string>

namespace varnelle {

// Why a call to the privileged helper failed, in a sentence the interface shows unchanged.
class HelperClientError : public PlainLanguageError {
public:
    enum class Kind { refused, unreachable };

    // The helper answered with a failure; `text` is its message (or the client's fallback).
    static HelperClientError refused(std::string text);
    // No usable answer: the helper is not installed, turned the caller away, or stayed silent.
    static HelperClientError unreachable();

    Kind kind() const { return m_kind; }

private:
    HelperClientError(Kind kind, const std::string& text) : PlainLanguageError(text), m_kind(kind)
    {
    }

    Kind m_kind;
};

} // namespace varnelle
