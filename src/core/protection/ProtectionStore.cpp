/*
 * Maps the watch's switch, last alerted status and last measurement to keys in a shared settings
 * store. Nothing is cached here: getters read the store on each call and setters write straight to
 * it. Statuses are stored in their raw form and converted back on reading.
 */
#include "core/protection/ProtectionStore.h"

namespace varnelle {

ProtectionStore::ProtectionStore(std::shared_ptr<UserDefaults> defaults)
    : m_defaults(std::move(defaults))
{
}

bool ProtectionStore::isWatchEnabled() const
{
    // A switch that was never set reads as off.
    return m_defaults->boolValue(watchEnabledKey).value_or(false);
}

void ProtectionStore::setWatchEnabled(bool on)
{
    m_defaults->setBool(watchEnabledKey, on);
}

std::optional<HealthStatus> ProtectionStore::lastAlerted() const
{
    const auto raw = m_defaults->string(lastAlertedKey);
    // Stored text that matches no status gives nothing, the same as a missing key.
    return raw ? healthStatusFromRaw(*raw) : std::nullopt;
}

void ProtectionStore::setLastAlerted(std::optional<HealthStatus> status)
{
    if (status)
        m_defaults->setString(lastAlertedKey, rawValue(*status));
    else
        m_defaults->remove(lastAlertedKey);
}

void ProtectionStore::clearAlertMemory()
{
    m_defaults->remove(lastAlertedKey);
}

std::optional<MeasuredScore> ProtectionStore::lastMeasured() const
{
    const auto value = m_defaults->integer(scoreValueKey);
    const auto raw = m_defaults->string(scoreStatusKey);
    const auto at = m_defaults->date(scoreAtKey);
    // A measurement is spread over three keys, so a missing part makes the whole absent rather
    // than filled with a default.
    if (!value || !raw || !at)
        return std::nullopt;
    const auto status = healthStatusFromRaw(*raw);
    if (!status)
        return std::nullopt;
    return MeasuredScore{*value, *status, *at};
}

void ProtectionStore::setLastMeasured(const std::optional<MeasuredScore>& score)
{
    if (!score) {
        // All three go together, so no part of an old score stays behind to be combined with later
        // values.
        m_defaults->remove(scoreValueKey);
        m_defaults->remove(scoreStatusKey);
        m_defaults->remove(scoreAtKey);
        return;
    }
    m_defaults->setInteger(scoreValueKey, score->value);
    m_defaults->setString(scoreStatusKey, rawValue(score->status));
    m_defaults->setDate(scoreAtKey, score->measuredAt);
}

} // namespace varnelle
