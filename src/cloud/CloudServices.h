#pragma once

#include "cloud/DesktopGoogleAuth.h"

#include <memory>

namespace varnelle {

class ActivityStore;
class AiReportStore;
class FirebaseAuthService;

// The account and its stores, made once per process from the build's configuration.
struct CloudServices {
    std::shared_ptr<FirebaseAuthService> auth;
    std::shared_ptr<ActivityStore> activity;
    std::shared_ptr<AiReportStore> reports;
};

CloudServices makeCloudServices(const CloudConfig& config,
                                DesktopGoogleAuth::OpenBrowser openBrowser,
                                DesktopGoogleAuth::BringForward bringForward,
                                const QString& appName);

} // namespace varnelle
