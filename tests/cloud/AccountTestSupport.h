#pragma once

#include "cloud/CloudConfig.h"

#include <exception>
#include <functional>
#include <string>

namespace varnelle::test {

// The text of what `action` throws, or "(no error)".
inline std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// A set-up configuration whose services are the given loopback fakes ("host:port", or empty).
inline CloudConfig emulatedConfig(const QString& auth, const QString& documents)
{
    CloudConfig config;
    config.apiKey = "test-key";
    config.project = "test-project";
    QProcessEnvironment environment;
    if (!auth.isEmpty())
        environment.insert("FIREBASE_AUTH_EMULATOR_HOST", auth);
    if (!documents.isEmpty())
        environment.insert("FIRESTORE_EMULATOR_HOST", documents);
    config.applyEmulators(environment);
    return config;
}

} // namespace varnelle::test
