#pragma once

#include "shell/AppEnvironment.h"

#include <QString>

#include <optional>

namespace varnelle {

// The one modal a window shows at a time.
struct RootModal {
    enum class Kind { photosPreflight, onboarding, commandPalette, signIn, diskSpeed };

    Kind kind;
    std::optional<PhotosPreflightRequest> request; // photosPreflight only

    static RootModal photos(PhotosPreflightRequest r)
    {
        return {Kind::photosPreflight, std::move(r)};
    }
    static RootModal onboarding() { return {Kind::onboarding, std::nullopt}; }
    static RootModal commandPalette() { return {Kind::commandPalette, std::nullopt}; }
    static RootModal signIn() { return {Kind::signIn, std::nullopt}; }
    static RootModal diskSpeed() { return {Kind::diskSpeed, std::nullopt}; }

    // "photosPreflight:<uuid>", "onboarding", "commandPalette", "signIn", "diskSpeed".
    QString id() const;
};

} // namespace varnelle
