/*
 * Builds the errors shown to the person when a process operation fails. Named factories choose the
 * kind and the sentence, several of them by handing a reason to killFailed or priorityFailed.
 * Those two also keep the bare reason as the detail, which reasonOf later returns without the
 * sentence around it.
 */
#include "monitor/VitalsError.h"

#include "core/settings/AppConfig.h"
#include "core/text/PlainError.h"

namespace varnelle {

namespace {

// Leaves empty text empty and adds no second stop, so callers may pass a reason with or without
// one.
std::string endingWithFullStop(std::string text)
{
    if (!text.empty() && text.back() != '.')
        text += ".";
    return text;
}

} // namespace

// With the detail "access denied" the text reads "Couldn't stop the process: access denied." while
// the stored detail stays without the stop.
VitalsError VitalsError::killFailed(const std::string& detail)
{
    return VitalsError(Kind::killFailed, endingWithFullStop("Couldn't stop the process: " + detail),
                       detail);
}

std::string VitalsError::reasonOf(const std::exception& error)
{
    // Kinds built without a detail, such as notTerminable, fall through to the general wording, as
    // do errors of other types.
    if (const auto* vitals = dynamic_cast<const VitalsError*>(&error);
        vitals && !vitals->detail().empty())
        return endingWithFullStop(vitals->detail());
    return PlainError::text(error);
}

VitalsError VitalsError::declinedToQuit(const std::optional<std::string>& appName)
{
    return killFailed(appName.value_or("That app") +
                      " didn't respond. Use Force Quit to close it anyway.");
}

// The reason starts in lower case because killFailed places it after a colon.
VitalsError VitalsError::forceRefused(const std::optional<std::string>& appName)
{
    return killFailed("your " + std::string(AppConfig::deviceNoun) + " wouldn't let " +
                      std::string(AppConfig::Brand::productName) + " close " +
                      appName.value_or("that app") + ".");
}

VitalsError VitalsError::noRootProcess(const std::string& appName)
{
    return VitalsError(Kind::noRootProcess,
                       "Couldn't find " + appName + "'s main process, so " +
                           std::string(AppConfig::Brand::productName) +
                           " won't guess which one to quit. Stop an individual process instead.");
}

// The stop is added unconditionally here, unlike in killFailed, so the detail must come without
// one.
VitalsError VitalsError::priorityFailed(const std::string& detail)
{
    return VitalsError(Kind::priorityFailed,
                       "Couldn't change the process priority: " + detail + ".", detail);
}

VitalsError VitalsError::priorityTargetGone()
{
    return priorityFailed("it has already quit, so there was nothing to change");
}

VitalsError VitalsError::processListUnavailable()
{
    return VitalsError(Kind::processListUnavailable,
                       "Couldn't read the running-process list on this " +
                           std::string(AppConfig::deviceNoun) + ".");
}

VitalsError VitalsError::startUnmatched()
{
    return killFailed("the process " + std::string(AppConfig::Brand::productName) +
                      " listed doesn't match the one running now, so nothing was sent. Refresh "
                      "the list and try again");
}

VitalsError VitalsError::notTerminable()
{
    return VitalsError(Kind::notTerminable, "That process can't be stopped by " +
                                                std::string(AppConfig::Brand::productName) + ".");
}

} // namespace varnelle
