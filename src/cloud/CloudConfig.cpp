/*
 * Fills the cloud configuration from values compiled into the build, then redirects the
 * authentication and document services to local emulators where the environment names a loopback
 * address for them.
 */
#include "cloud/CloudConfig.h"

#include <QHostAddress>

namespace varnelle {

CloudConfig CloudConfig::fromBuild(const QProcessEnvironment& environment)
{
    CloudConfig config;
    config.apiKey = VARNELLE_CLOUD_API_KEY;
    config.project = VARNELLE_CLOUD_PROJECT;
    config.tenant = VARNELLE_CLOUD_TENANT;
    config.googleClientId = VARNELLE_GOOGLE_CLIENT_ID;
    config.googleClientSecret = VARNELLE_GOOGLE_CLIENT_SECRET;
    config.applyEmulators(environment);
    return config;
}

std::optional<QUrl> CloudConfig::loopbackBase(const QString& hostAndPort)
{
    // The scheme is added so that QUrl can split host from port. An unset variable leaves no port,
    // which QUrl reports as -1, so it yields nothing.
    const QUrl url(QStringLiteral("http://") + hostAndPort.trimmed());
    if (!url.isValid() || url.port() <= 0 || !url.path().isEmpty() || url.hasQuery() ||
        !url.userInfo().isEmpty())
        return std::nullopt;
    const QString host = url.host();
    // Names other than localhost are not resolved, so one that merely maps to loopback is refused
    // too.
    if (host != QLatin1String("localhost") && !QHostAddress(host).isLoopback())
        return std::nullopt;
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(host);
    base.setPort(url.port());
    return base;
}

void CloudConfig::applyEmulators(const QProcessEnvironment& environment)
{
    // The real service's host name becomes the first path segment after the emulator's host and
    // port. Each variable works without the other.
    if (const auto base = loopbackBase(environment.value("FIREBASE_AUTH_EMULATOR_HOST"))) {
        authBase = base->toString() + QStringLiteral("/identitytoolkit.googleapis.com");
        tokenBase = base->toString() + QStringLiteral("/securetoken.googleapis.com");
    }
    if (const auto base = loopbackBase(environment.value("FIRESTORE_EMULATOR_HOST"))) {
        documentsBase = *base;
        documentsEmulated = true;
    }
}

} // namespace varnelle
