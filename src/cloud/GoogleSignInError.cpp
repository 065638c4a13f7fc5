/*
 * Chooses the sentence a person reads for each way a browser sign-in can fail, and hands it to the
 * base error while the kind stays available to code.
 */
#include "cloud/GoogleSignInError.h"

namespace varnelle {

namespace {

std::string textFor(GoogleSignInError::Kind kind, const std::string& detail)
{
    using Kind = GoogleSignInError::Kind;
    switch (kind) {
    case Kind::listenerFailed:
        return "Google sign-in could not start (" + detail + ").";
    case Kind::tokenExchangeFailed:
        // Shown unchanged, so the caller must pass a complete sentence; an empty detail would give
        // an empty message.
        return detail;
    case Kind::cancelled:
        return "Google sign-in was cancelled.";
    case Kind::timedOut:
        return "Google sign-in took too long. Try again.";
    case Kind::browserUnavailable:
        return "Your browser could not be opened for Google sign-in.";
    case Kind::noAuthorizationCode:
        return "Google did not return a sign-in code. Try again.";
    case Kind::stateMismatch:
        return "Google sign-in could not be verified. Try again.";
    }
    // Reached only by a value outside the enumerators. Without a default case, the compiler can
    // warn when a new kind has no text.
    return "Google sign-in did not finish. Try again.";
}

} // namespace

GoogleSignInError::GoogleSignInError(Kind kind, const std::string& detail)
    : PlainLanguageError(textFor(kind, detail)), m_kind(kind)
{
}

} // namespace varnelle
