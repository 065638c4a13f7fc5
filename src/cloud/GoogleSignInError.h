#pragma once

#include "core/base/Errors.h"

#include <string>

namespace varnelle {

// Why a Google sign-in in the browser did not finish; the text is what the person reads.
class GoogleSignInError : public PlainLanguageError {
public:
    enum class Kind {
        listenerFailed,
        tokenExchangeFailed,
        cancelled,
        timedOut,
        browserUnavailable,
        noAuthorizationCode,
        stateMismatch,
    };

    // `detail` is the listener's error for listenerFailed and the whole sentence for
    // tokenExchangeFailed; the other kinds have fixed texts.
    explicit GoogleSignInError(Kind kind, const std::string& detail = {});

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace varnelle
