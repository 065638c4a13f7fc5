#include "engine/base/EngineError.h"

#include "core/settings/AppConfig.h"

namespace varnelle {

EngineError EngineError::cleanFailed(std::string message)
{
    return EngineError(Kind::cleanFailed, message);
}

EngineError EngineError::toolUnavailable(std::string_view toolTitle)
{
    return EngineError(Kind::toolUnavailable, "Couldn't run " + std::string(toolTitle) + ".");
}

EngineError EngineError::outOfScope(std::string_view name, ScanScope::Exclusion reason)
{
    return EngineError(Kind::outOfScope, outOfScopeDescription(name, reason));
}

EngineError EngineError::nothingToClean()
{
    return EngineError(Kind::nothingToClean, "There is nothing to clean.");
}

std::string EngineError::outOfScopeDescription(std::string_view name, ScanScope::Exclusion reason)
{
    using E = ScanScope::Exclusion;
    const std::string n(name);
    const std::string device(AppConfig::deviceNoun);
    switch (reason) {
    case E::excludedRoot:
    case E::cloudProviderName:
    case E::ubiquitousItem:
    case E::notDownloaded:
    case E::datalessPlaceholder:
        return "Varnelle doesn't look inside \u201c" + n +
               "\u201d. It's kept in the cloud, and opening it would pull your files down onto "
               "this " +
               device + ". Manage it from the provider's own app.";
    case E::networkFilesystem:
    case E::nonLocalVolume:
        return "\u201c" + n + "\u201d lives on another computer on your network, not on this " +
               device + ". Varnelle only cleans up this " + device + ".";
    case E::offlineVolume:
        return "Varnelle can't reach \u201c" + n +
               "\u201d right now. If it's an external disk, plug it back in and try again.";
    case E::removableVolume:
        return "\u201c" + n +
               "\u201d is on a removable disk. Varnelle leaves those alone unless you pick one "
               "yourself.";
    case E::accessPending:
        return "Your desktop was still asking whether Varnelle may open \u201c" + n +
               "\u201d, so it was left out. Answer the prompt from your desktop and scan "
               "again.";
    case E::mediaLibrary:
        return "Varnelle leaves \u201c" + n +
               "\u201d out as part of your media library. It only opens it when you open it "
               "yourself.";
    }
    return {};
}

} // namespace varnelle
