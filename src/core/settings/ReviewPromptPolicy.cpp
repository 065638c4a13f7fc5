/*
 * Decides whether to ask for a review in one pass over three stored settings: it raises the
 * success count, then applies the count, version and waiting-time tests in turn. The state lives
 * in the settings, not in the object, so the answer carries over between runs when those settings
 * are saved.
 */
#include "core/settings/ReviewPromptPolicy.h"

#include "core/base/Saturating.h"
#include "core/settings/UserDefaults.h"

#include <QCoreApplication>

#include <chrono>

namespace varnelle {

ReviewPromptPolicy::ReviewPromptPolicy(std::shared_ptr<UserDefaults> defaults,
                                       std::string appVersion)
    : m_defaults(std::move(defaults)), m_appVersion(std::move(appVersion))
{
}

std::string ReviewPromptPolicy::defaultAppVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? std::string("0") : version.toStdString();
}

bool ReviewPromptPolicy::recordSuccessAndShouldRequest(Date now) const
{
    std::int64_t count = m_defaults->integer(successCountKey).value_or(0);
    if (count < 0)
        count = 0;
    count = saturatingAdd(count, 1);
    m_defaults->setInteger(successCountKey, count);
    if (count < minimumSuccesses)
        return false;

    if (const auto last = m_defaults->string(lastRequestedVersionKey);
        last && *last == m_appVersion)
        return false;

    if (const auto lastAt = m_defaults->date(lastRequestedAtKey)) {
        const double days = std::chrono::duration<double>(now - *lastAt).count() / 86'400.0;
        // A last request dated after `now` gives negative days and is refused as well; 119.9 days
        // is still too early.
        if (!(days >= minimumDaysBetweenRequests))
            return false;
    }

    // Written only on a yes, so a refused call does not restart the waiting time.
    m_defaults->setString(lastRequestedVersionKey, m_appVersion);
    m_defaults->setDate(lastRequestedAtKey, now);
    return true;
}

} // namespace varnelle
