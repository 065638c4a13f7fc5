#pragma once

#include "cloud/CloudConfig.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace varnelle {

struct GoogleTokens {
    std::string idToken;
    std::optional<std::string> accessToken;
};

// Google sign-in in the person's own browser: the authorization page opens there, the answer
// comes back to a loopback receiver, and the code is exchanged for tokens bound to this attempt
// by PKCE (S256) and a random state. Nothing is kept between attempts.
class DesktopGoogleAuth {
public:
    // Opens the address in the browser; false when it could not. Throws CancellationError
    // when `stop` is requested while it waits.
    using OpenBrowser = std::function<bool(const QUrl&, std::stop_token)>;
    // Brings the application's window forward; best effort.
    using BringForward = std::function<void()>;

    // Runs `open` on the thread of `context` (the GUI thread) without holding the worker to
    // it: the worker waits for the answer only until its stop is requested, so a window that
    // stops and joins the sign-in from that thread never waits on itself. False when the
    // context is gone or the call was dropped.
    static OpenBrowser openOnThreadOf(QObject* context, std::function<bool(const QUrl&)> open);

    DesktopGoogleAuth(CloudConfig config, OpenBrowser openBrowser, BringForward bringForward,
                      QString appName);

    // Blocks until the attempt ends; call it on a worker. Throws GoogleSignInError,
    // CancellationError when `stop` is requested (the receiver is stopped at once),
    // DecodingError for a token answer without an ID token, or the network error.
    GoogleTokens authenticate(std::stop_token stop) const;

    // 86 characters of base64url without padding from 64 random bytes.
    static std::string randomURLSafeString();
    // The PKCE S256 challenge of a verifier: 43 characters.
    static std::string challengeFor(const std::string& verifier);
    QUrl authorizationURL(const QString& redirectURI, const std::string& challenge,
                          const std::string& state) const;

    std::chrono::milliseconds redirectTimeout{std::chrono::seconds(180)};

private:
    GoogleTokens exchange(const std::string& code, const std::string& verifier,
                          const QString& redirectURI, std::stop_token stop) const;

    CloudConfig m_config;
    OpenBrowser m_openBrowser;
    BringForward m_bringForward;
    QString m_appName;
};

} // namespace varnelle
