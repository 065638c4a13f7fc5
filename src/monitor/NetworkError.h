#pragma once

#include "core/base/Errors.h"

#include <string>

namespace varnelle {

// The failure of a network reading or stop, worded for the person.
class NetworkError : public PlainLanguageError {
public:
    enum class Kind { notPermitted, readFailed };
    // Why a stop was refused before any process was touched.
    enum class Refusal { sandboxed, invalidProcess };

    static NetworkError notPermitted(Refusal why)
    {
        switch (why) {
        case Refusal::sandboxed:
            return NetworkError(Kind::notPermitted,
                                "Stopping processes isn't permitted in the sandboxed build.");
        case Refusal::invalidProcess:
            break;
        }
        return NetworkError(Kind::notPermitted,
                            "This process can't be stopped because its process ID isn't valid.");
    }
    static NetworkError readFailed(const std::string& what);

    Kind kind() const noexcept { return m_kind; }

private:
    NetworkError(Kind kind, const std::string& text) : PlainLanguageError(text), m_kind(kind) {}
    Kind m_kind;
};

} // namespace varnelle
