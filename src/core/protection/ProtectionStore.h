#pragma once

#include "core/health/HealthStatus.h"
#include "core/health/MeasuredScore.h"
#include "core/settings/UserDefaults.h"

#include <memory>
#include <optional>
#include <string_view>

namespace varnelle {

// The protection watch's persistent state in one settings store: the switch, the last status
// the person was warned about and the last measurement. Malformed values read as absent.
class ProtectionStore {
public:
    inline static constexpr std::string_view watchEnabledKey = "varnelle.protectionWatch.enabled";
    inline static constexpr std::string_view lastAlertedKey =
        "varnelle.protectionWatch.lastAlerted";
    inline static constexpr std::string_view scoreValueKey =
        "varnelle.protectionWatch.lastScore.value";
    inline static constexpr std::string_view scoreStatusKey =
        "varnelle.protectionWatch.lastScore.status";
    inline static constexpr std::string_view scoreAtKey = "varnelle.protectionWatch.lastScore.at";

    explicit ProtectionStore(std::shared_ptr<UserDefaults> defaults);

    const std::shared_ptr<UserDefaults>& defaults() const { return m_defaults; }

    bool isWatchEnabled() const;
    void setWatchEnabled(bool on);

    std::optional<HealthStatus> lastAlerted() const;
    // Nothing removes the key.
    void setLastAlerted(std::optional<HealthStatus> status);
    void clearAlertMemory();

    // Present only when all three keys hold valid values.
    std::optional<MeasuredScore> lastMeasured() const;
    // Nothing removes all three keys.
    void setLastMeasured(const std::optional<MeasuredScore>& score);

    void publish(const HealthScore& score) { setLastMeasured(MeasuredScore::from(score)); }

private:
    std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace varnelle
