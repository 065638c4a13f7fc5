#pragma once

#include "core/base/Errors.h"

#include <string>

namespace varnelle {

// The failure of a network reading or stop, worded for the person.
class NetworkError : public PlainLanguageError {
public:
    enum class Kind { notPermitted, readFailed };

    static NetworkError notPermitted(const std::string& where)
    {
        return NetworkError(Kind::notPermitted,
                            "Stopping processes isn't permitted in " + where + ".");
    }
    static NetworkError readFailed(const std::string& what);

    Kind kind() const noexcept { return m_kind; }

private:
    NetworkError(Kind kind, const std::string& text) : PlainLanguageError(text), m_kind(kind) {}
    Kind m_kind;
};

} // namespace varnelle
