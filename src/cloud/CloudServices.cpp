/*
 * Builds the account services from one configuration: the auth service is made first, and both
 * stores are then given it together with one shared document client.
 */
#include "cloud/CloudServices.h"

#include "cloud/FirebaseAuthService.h"
#include "cloud/FirestoreStores.h"

namespace varnelle {

CloudServices makeCloudServices(const CloudConfig& config,
                                DesktopGoogleAuth::OpenBrowser openBrowser,
                                DesktopGoogleAuth::BringForward bringForward,
                                const QString& appName)
{
    auto google = std::make_shared<DesktopGoogleAuth>(config, std::move(openBrowser),
                                                      std::move(bringForward), appName);
    auto documents = std::make_shared<const DocumentClient>(config);
    CloudServices services;
    services.auth = std::make_shared<FirebaseAuthService>(
        AuthRestClient(config),
        [google, config](std::stop_token stop) -> GoogleTokens {
            // Checked at each sign-in and not at construction, so the services can be built even
            // when Google sign-in is not set up.
            if (!config.googleIsSetUp())
                throw PlainLanguageError(signInNotSetUpText);
            return google->authenticate(stop);
        },
        std::make_shared<UnavailableAppleSignIn>(), std::make_shared<SecretServiceTokenKeeper>());
    // Captures the document client and not the auth service, so auth does not end up holding a
    // pointer that keeps itself alive.
    services.auth->setAccountDataEraser(
        [documents](const SignedInToken& account, std::stop_token stop) {
            eraseAccountData(*documents, account, stop);
        });
    services.activity = std::make_shared<FirestoreActivityStore>(documents, services.auth);
    services.reports = std::make_shared<FirestoreAiReportStore>(documents, services.auth);
    return services;
}

} // namespace varnelle
