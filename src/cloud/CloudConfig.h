#pragma once

#include <QProcessEnvironment>
#include <QUrl>

#include <optional>
#include <string>

namespace varnelle {

// Where the hosted authentication and document services are, and this build's keys for them.
// The values come from the build; a build without them has sign-in "not set up".
struct CloudConfig {
    std::string apiKey;
    std::string project;
    std::string tenant;
    std::string googleClientId;
    // The desktop OAuth client's secret is of the installed-application kind and so not a
    // real secret, but it is still never logged.
    std::string googleClientSecret;

    QUrl authBase{QStringLiteral("https://identitytoolkit.googleapis.com")};
    QUrl tokenBase{QStringLiteral("https://securetoken.googleapis.com")};
    QUrl documentsBase{QStringLiteral("https://firestore.googleapis.com")};
    QUrl googleAuthorize{QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")};
    QUrl googleToken{QStringLiteral("https://oauth2.googleapis.com/token")};
    // True when the document service is a local emulator, which takes its own owner token.
    bool documentsEmulated = false;

    bool isSetUp() const { return !apiKey.empty() && !project.empty(); }
    bool googleIsSetUp() const { return isSetUp() && !googleClientId.empty(); }

    // The build's values, with the emulators of `environment` applied.
    static CloudConfig
    fromBuild(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    // Points the clients at emulators named by FIREBASE_AUTH_EMULATOR_HOST and
    // FIRESTORE_EMULATOR_HOST ("host:port"); an address that is not loopback is ignored.
    void applyEmulators(const QProcessEnvironment& environment);

    // "http://host:port" for a loopback "host:port", else nothing.
    static std::optional<QUrl> loopbackBase(const QString& hostAndPort);
};

// Shown wherever sign-in is offered in a build without the service's configuration.
inline constexpr const char* signInNotSetUpText =
    "Sign-in isn't set up in this copy of Varnelle. Everything else works without an account.";

} // namespace varnelle
