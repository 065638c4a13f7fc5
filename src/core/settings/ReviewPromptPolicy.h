#pragma once

#include "core/settings/JsonDates.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace varnelle {

class UserDefaults;

// When the application may ask for a review: after the second counted success, once per
// application version, and at least 120 days after the last request. Successes are counted in
// the settings under "reviewPrompt.successCount"; the version and date of the last request sit
// under "reviewPrompt.lastRequestedVersion" and "reviewPrompt.lastRequestedAt". Main thread.
class ReviewPromptPolicy {
public:
    inline static constexpr std::int64_t minimumSuccesses = 2;
    inline static constexpr double minimumDaysBetweenRequests = 120;
    inline static constexpr std::string_view successCountKey = "reviewPrompt.successCount";
    inline static constexpr std::string_view lastRequestedVersionKey =
        "reviewPrompt.lastRequestedVersion";
    inline static constexpr std::string_view lastRequestedAtKey = "reviewPrompt.lastRequestedAt";

    // Counts in `defaults`, which the caller hands in (the application's settings, or a test's
    // own), and compares against the running application's version unless told another.
    explicit ReviewPromptPolicy(std::shared_ptr<UserDefaults> defaults,
                                std::string appVersion = defaultAppVersion());

    // The application's version text, or "0" when it has none.
    static std::string defaultAppVersion();

    const std::string& appVersion() const { return m_appVersion; }

    // Counts one success (every call, whatever the answer) and says whether to ask now; a
    // true answer records this version and `now` as the last request. The count saturates,
    // and a stored count that is negative or not an integer counts from 0.
    bool recordSuccessAndShouldRequest(Date now) const;

private:
    std::shared_ptr<UserDefaults> m_defaults;
    std::string m_appVersion;
};

} // namespace varnelle
