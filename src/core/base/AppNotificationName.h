#pragma once

#include "core/base/Section.h"

#include <QVariantMap>

#include <optional>
#include <string_view>

namespace varnelle {

// The names of the application notifications through which menu commands, the command
// palette, the tools screen and the notification delegate address the screens.
namespace AppNotificationName {

inline constexpr std::string_view varnelleCommandPalette = "varnelle.commandPalette";
inline constexpr std::string_view varnelleRunScan = "varnelle.runScan";
inline constexpr std::string_view varnelleEmptyTrash = "varnelle.emptyTrash";
inline constexpr std::string_view varnelleShowIntro = "varnelle.showIntro";
// User info: "section" → the section's raw value as text.
inline constexpr std::string_view varnelleOpenSection = "varnelle.openSection";
// Posted by the engine when the protection watch has measured a health score.
inline constexpr std::string_view varnelleProtectionWatchDidMeasure =
    "varnelle.protectionWatch.didMeasure";

// Posted when a sign-in kept from an earlier launch has come back, so every window shows it
// without waiting for the next account action.
inline constexpr std::string_view varnelleAccountDidRestore = "varnelle.account.didRestore";

inline constexpr std::string_view sectionKey = "section";

// The user info of an open-section notification.
QVariantMap openSectionUserInfo(Section section);

// The section an open-section notification names: a text under "section" that is exactly a
// section's raw value. A missing key, another type or an unknown name gives nothing.
std::optional<Section> sectionFromUserInfo(const QVariantMap& userInfo);

} // namespace AppNotificationName
} // namespace varnelle
